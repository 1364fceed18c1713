// The sample component the component-runtime, type-library, regsvr tests
// and the dispatch benchmark load: one creatable class, `Sample`, with the
// dual interface ISample, described by the type library SampleLib that the
// module carries. Built as a module by sample_component.cpp.
#pragma once

#include "platform/automation/automation.h"

inline constexpr CLSID CLSID_Sample{0x5A3E1C01, 0x2B7D, 0x4E55, {0x9A, 0x10, 0x51, 0xC0, 0x3E, 0x00, 0x00, 0x01}};
inline constexpr IID IID_ISample{0x5A3E1C02, 0x2B7D, 0x4E55, {0x9A, 0x10, 0x51, 0xC0, 0x3E, 0x00, 0x00, 0x02}};
inline constexpr GUID LIBID_SampleLib{0x5A3E1C03, 0x2B7D, 0x4E55, {0x9A, 0x10, 0x51, 0xC0, 0x3E, 0x00, 0x00, 0x03}};
inline constexpr GUID GUID_SampleMode{0x5A3E1C04, 0x2B7D, 0x4E55, {0x9A, 0x10, 0x51, 0xC0, 0x3E, 0x00, 0x00, 0x04}};

inline constexpr char16_t kSampleProgID[] = u"Tarvix.Sample.1";
inline constexpr char16_t kSampleVersionIndependentProgID[] = u"Tarvix.Sample";

enum SampleMode : LONG { smQuiet = 0, smLoud = 1, smSilent = 2 };

// Slot order and DISPIDs as listed (a property's get and put share one).
struct ISample : IDispatch {
    virtual HRESULT get_Name(BSTR* name) = 0;                                       // 1
    virtual HRESULT put_Name(BSTR name) = 0;                                        // 1
    virtual HRESULT Add(LONG a, LONG b, LONG* sum) = 0;                             // 2: b optional, default 10
    virtual HRESULT Describe(BSTR text, VARIANT_BOOL upper, double scale, BSTR* result) = 0;  // 3: upper default
                                                                                    // false, scale default 1.5
    virtual HRESULT Fail(BSTR description, LONG code) = 0;                          // 4: posts error information
    virtual HRESULT Echo(VARIANT value, VARIANT* result) = 0;                       // 5
    virtual HRESULT Combine(ISample* other, LONG* total) = 0;                       // 6
    virtual HRESULT get_Mode(SampleMode* mode) = 0;                                 // 7
    virtual HRESULT put_Mode(SampleMode mode) = 0;                                  // 7
    virtual HRESULT NextDay(DATE* when, DATE* result) = 0;                          // 8
    virtual HRESULT Mix(SHORT s, ULONG u, double* result) = 0;                      // 9
    virtual HRESULT CreateChild(ISample** child) = 0;                               // 10
    virtual HRESULT IsObject(IUnknown* object, VARIANT_BOOL* result) = 0;           // 11
    virtual HRESULT IsMissing(VARIANT value, VARIANT_BOOL* missing) = 0;            // 12: value optional
};
