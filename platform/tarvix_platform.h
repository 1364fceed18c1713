/* The platform's flat functions for C programs: task memory, apartments and
 * creation by class identifier (Co*), GUID text, BSTR (Sys*), VARIANT
 * (Variant*), SAFEARRAY (SafeArray*), error information, times, the registry
 * (Reg*) and compound files (Stg*), with the types and the method tables of
 * the interfaces they hand out, as a C client of a component runtime sees
 * them (an interface pointer points at a pointer to its method table,
 * lpVtbl; every method takes the interface pointer first).
 *
 * Link with libtarvix-platform (pkg-config --cflags --libs tarvix-platform).
 * C++ programs include the C++ headers instead (platform/com/com.h,
 * platform/automation/automation.h, platform/registry/registry.h,
 * platform/storage/storage.h): the declarations there are the same
 * functions, with the contracts each states (what a call does on success and
 * on failure, and who frees what it returns). In short: an out-pointer
 * receives one reference the caller releases; a BSTR is freed with
 * SysFreeString, task memory (StringFromCLSID, STATSTG names) with
 * CoTaskMemFree, a SAFEARRAY with SafeArrayDestroy, a VARIANT's content with
 * VariantClear, a registry key with RegCloseKey.
 *
 * The layouts are those of x86-64: LONG and ULONG are 32-bit, OLECHAR is a
 * UTF-16 code unit, VARIANT is 24 bytes, SAFEARRAY's descriptor 32. */
#ifndef TARVIX_PLATFORM_H
#define TARVIX_PLATFORM_H

#ifdef __cplusplus
#error "platform/tarvix_platform.h is for C; C++ programs include the platform's C++ headers"
#endif

#include <stddef.h>
#include <stdint.h>

/* ---- Scalar types ---- */
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint16_t USHORT;
typedef int16_t SHORT;
typedef uint32_t UINT;
typedef int32_t INT;
/* A fixed-width type instead of long, which is 8 bytes on 64-bit Unix-like systems and would move
   the fields that follow it in the structures below. */
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;
typedef char CHAR;
/* Four bytes with TRUE as 1, unlike VARIANT_BOOL, which is two bytes with true as -1. Convert
   between them explicitly; comparing a TRUE with VARIANT_TRUE fails. */
typedef int32_t BOOL;
typedef int32_t SCODE;
typedef uint32_t LCID;
typedef int32_t DISPID;
typedef int32_t HRESULT;
/* Not wchar_t, which is 4 bytes on Linux: L"..." literals have the wrong element size here, while
   u"..." literals match. */
typedef uint16_t OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

/* LowPart comes first because x86-64 is little-endian, so the halves overlay QuadPart. A QuadPart
   of 0x100000002 reads as LowPart 2 and HighPart 1; -1 reads as 0xFFFFFFFF and -1. */
typedef union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
} LARGE_INTEGER;

typedef union ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
} ULARGE_INTEGER;

/* 100-nanosecond ticks since 1601-01-01 00:00 UTC. */
typedef struct FILETIME {
    /* Two DWORDs give the structure 4-byte alignment, so build the 64-bit value as high << 32 |
       low rather than by casting the pointer. One second is 10,000,000 ticks. */
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
} FILETIME;

/* The day of the week sits between the month and the day, which a positional initializer has to
   allow for. */
typedef struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
} SYSTEMTIME;

/* The first three fields are native integers and Data4 is plain bytes, so on x86-64 a Data1 of
   0x00020400 lies in memory as 00 04 02 00. There is no padding, so two GUIDs can be compared with
   memcmp. */
typedef struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
} GUID;
/* IID and CLSID are the same type to the compiler, so swapping the class and interface arguments
   of CoCreateInstance compiles without a warning. */
typedef GUID IID;
typedef GUID CLSID;

/* ---- Status codes ---- */
#define SUCCEEDED(hr) ((HRESULT)(hr) >= 0)
/* Tests the sign bit alone. S_FALSE is 1 and so counts as success; compare with S_OK where the
   difference matters. */
#define FAILED(hr) ((HRESULT)(hr) < 0)
/* Splits a status into its parts: 0x80030005 gives facility 3 (FACILITY_STORAGE), and HRESULT_CODE
   gives 5. */
#define HRESULT_FACILITY(hr) ((((DWORD)(hr)) >> 16) & 0x1FFFu)
#define HRESULT_CODE(hr) (((DWORD)(hr)) & 0xFFFFu)
#define FACILITY_NULL 0
#define FACILITY_RPC 1
#define FACILITY_DISPATCH 2
#define FACILITY_STORAGE 3
#define FACILITY_ITF 4
#define FACILITY_WIN32 7
/* Zero and values that are already negative pass through unchanged. ERROR_ACCESS_DENIED (5)
   becomes 5 | 0x70000 | 0x80000000 = 0x80070005, which is E_ACCESSDENIED. The argument is
   evaluated twice, so it must have no side effects. */
#define HRESULT_FROM_WIN32(err) \
    ((HRESULT)(err) <= 0 ? (HRESULT)(err) : (HRESULT)((((DWORD)(err)) & 0xFFFFu) | (FACILITY_WIN32 << 16) | 0x80000000u))

/* The constants are written as unsigned and cast, because 0x80000000 and above do not fit a signed
   32-bit literal; the cast makes failures negative, which SUCCEEDED and FAILED depend on. */
#define S_OK ((HRESULT)0x00000000u)
#define S_FALSE ((HRESULT)0x00000001u)
#define E_UNEXPECTED ((HRESULT)0x8000FFFFu)
#define E_NOTIMPL ((HRESULT)0x80004001u)
#define E_NOINTERFACE ((HRESULT)0x80004002u)
#define E_POINTER ((HRESULT)0x80004003u)
#define E_ABORT ((HRESULT)0x80004004u)
#define E_FAIL ((HRESULT)0x80004005u)
#define E_PENDING ((HRESULT)0x8000000Au)
/* The 0x8007 values are Win32 codes in HRESULT form: 0x80070057 carries 87,
   ERROR_INVALID_PARAMETER, and 0x8007000E carries 14, ERROR_OUTOFMEMORY. */
#define E_ACCESSDENIED ((HRESULT)0x80070005u)
#define E_HANDLE ((HRESULT)0x80070006u)
#define E_OUTOFMEMORY ((HRESULT)0x8007000Eu)
#define E_INVALIDARG ((HRESULT)0x80070057u)
/* Storage failures have facility 3, and many low halves equal a Win32 code, such as 0x70 = 112 for
   a full disk. They still differ from the converted Win32 errors: STG_E_ACCESSDENIED is
   0x80030005, E_ACCESSDENIED 0x80070005, so a test for one misses the other. */
#define STG_E_INVALIDFUNCTION ((HRESULT)0x80030001u)
#define STG_E_FILENOTFOUND ((HRESULT)0x80030002u)
#define STG_E_PATHNOTFOUND ((HRESULT)0x80030003u)
#define STG_E_TOOMANYOPENFILES ((HRESULT)0x80030004u)
#define STG_E_ACCESSDENIED ((HRESULT)0x80030005u)
#define STG_E_INVALIDHANDLE ((HRESULT)0x80030006u)
#define STG_E_INSUFFICIENTMEMORY ((HRESULT)0x80030008u)
#define STG_E_INVALIDPOINTER ((HRESULT)0x80030009u)
#define STG_E_NOMOREFILES ((HRESULT)0x80030012u)
#define STG_E_DISKISWRITEPROTECTED ((HRESULT)0x80030013u)
#define STG_E_SEEKERROR ((HRESULT)0x80030019u)
#define STG_E_WRITEFAULT ((HRESULT)0x8003001Du)
#define STG_E_READFAULT ((HRESULT)0x8003001Eu)
#define STG_E_SHAREVIOLATION ((HRESULT)0x80030020u)
#define STG_E_LOCKVIOLATION ((HRESULT)0x80030021u)
#define STG_E_FILEALREADYEXISTS ((HRESULT)0x80030050u)
#define STG_E_INVALIDPARAMETER ((HRESULT)0x80030057u)
#define STG_E_MEDIUMFULL ((HRESULT)0x80030070u)
#define STG_E_PROPSETMISMATCHED ((HRESULT)0x800300F0u)
#define STG_E_ABNORMALAPIEXIT ((HRESULT)0x800300FAu)
#define STG_E_INVALIDHEADER ((HRESULT)0x800300FBu)
#define STG_E_INVALIDNAME ((HRESULT)0x800300FCu)
#define STG_E_UNKNOWN ((HRESULT)0x800300FDu)
#define STG_E_UNIMPLEMENTEDFUNCTION ((HRESULT)0x800300FEu)
#define STG_E_INVALIDFLAG ((HRESULT)0x800300FFu)
#define STG_E_INUSE ((HRESULT)0x80030100u)
#define STG_E_NOTCURRENT ((HRESULT)0x80030101u)
#define STG_E_REVERTED ((HRESULT)0x80030102u)
#define STG_E_CANTSAVE ((HRESULT)0x80030103u)
#define STG_E_OLDFORMAT ((HRESULT)0x80030104u)
#define STG_E_OLDDLL ((HRESULT)0x80030105u)
#define STG_E_SHAREREQUIRED ((HRESULT)0x80030106u)
#define STG_E_NOTFILEBASEDSTORAGE ((HRESULT)0x80030107u)
#define STG_E_EXTANTMARSHALLINGS ((HRESULT)0x80030108u)
#define STG_E_DOCFILECORRUPT ((HRESULT)0x80030109u)
#define STG_E_BADBASEADDRESS ((HRESULT)0x80030110u)
#define STG_E_DOCFILETOOLARGE ((HRESULT)0x80030111u)
#define STG_E_NOTSIMPLEFORMAT ((HRESULT)0x80030112u)
#define STG_E_INCOMPLETE ((HRESULT)0x80030201u)
#define STG_E_TERMINATED ((HRESULT)0x80030202u)
/* The STG_S_ values have the top bit clear: SUCCEEDED accepts them, but a comparison with S_OK
   does not. */
#define STG_S_CONVERTED ((HRESULT)0x00030200u)
#define STG_S_BLOCK ((HRESULT)0x00030201u)
#define STG_S_RETRYNOW ((HRESULT)0x00030202u)
#define STG_S_MONITORING ((HRESULT)0x00030203u)
#define STG_S_MULTIPLEOPENS ((HRESULT)0x00030204u)
#define STG_S_CONSOLIDATIONFAILED ((HRESULT)0x00030205u)
#define STG_S_CANNOTCONSOLIDATE ((HRESULT)0x00030206u)
#define DISP_E_UNKNOWNINTERFACE ((HRESULT)0x80020001u)
#define DISP_E_MEMBERNOTFOUND ((HRESULT)0x80020003u)
#define DISP_E_PARAMNOTFOUND ((HRESULT)0x80020004u)
#define DISP_E_TYPEMISMATCH ((HRESULT)0x80020005u)
#define DISP_E_UNKNOWNNAME ((HRESULT)0x80020006u)
#define DISP_E_NONAMEDARGS ((HRESULT)0x80020007u)
#define DISP_E_BADVARTYPE ((HRESULT)0x80020008u)
#define DISP_E_EXCEPTION ((HRESULT)0x80020009u)
#define DISP_E_OVERFLOW ((HRESULT)0x8002000Au)
#define DISP_E_BADINDEX ((HRESULT)0x8002000Bu)
#define DISP_E_UNKNOWNLCID ((HRESULT)0x8002000Cu)
#define DISP_E_ARRAYISLOCKED ((HRESULT)0x8002000Du)
#define DISP_E_BADPARAMCOUNT ((HRESULT)0x8002000Eu)
#define DISP_E_PARAMNOTOPTIONAL ((HRESULT)0x8002000Fu)
#define DISP_E_BADCALLEE ((HRESULT)0x80020010u)
#define DISP_E_NOTACOLLECTION ((HRESULT)0x80020011u)
#define DISP_E_DIVBYZERO ((HRESULT)0x80020012u)
/* The TYPE_E_ codes share facility 2 with the DISP_E_ codes, so HRESULT_FACILITY alone cannot tell
   the two groups apart. */
#define TYPE_E_ELEMENTNOTFOUND ((HRESULT)0x8002802Bu)
#define TYPE_E_CANTLOADLIBRARY ((HRESULT)0x80029C4Au)
#define TYPE_E_LIBNOTREGISTERED ((HRESULT)0x8002801Du)
#define TYPE_E_REGISTRYACCESS ((HRESULT)0x8002801Cu)
/* From here to CO_E_ERRORINDLL the facility is 4, FACILITY_ITF, where the meaning of a code
   depends on the interface or function that returned it. */
#define OLE_E_BLANK ((HRESULT)0x80040007u)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110u)
#define CLASS_E_CLASSNOTAVAILABLE ((HRESULT)0x80040111u)
#define REGDB_E_READREGDB ((HRESULT)0x80040150u)
#define REGDB_E_WRITEREGDB ((HRESULT)0x80040151u)
#define REGDB_E_KEYMISSING ((HRESULT)0x80040152u)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154u)
#define REGDB_E_IIDNOTREG ((HRESULT)0x80040155u)
#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0u)
#define CO_E_CLASSSTRING ((HRESULT)0x800401F3u)
#define CO_E_IIDSTRING ((HRESULT)0x800401F4u)
#define CO_E_APPNOTFOUND ((HRESULT)0x800401F5u)
#define CO_E_DLLNOTFOUND ((HRESULT)0x800401F8u)
#define CO_E_ERRORINDLL ((HRESULT)0x800401F9u)
#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106u)
/* Win32 codes are zero or positive, so FAILED(ERROR_ACCESS_DENIED) is false. Compare them with
   ERROR_SUCCESS, or convert them with HRESULT_FROM_WIN32 first. */
#define ERROR_SUCCESS 0
#define ERROR_INVALID_FUNCTION 1
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_PATH_NOT_FOUND 3
#define ERROR_ACCESS_DENIED 5
#define ERROR_INVALID_HANDLE 6
#define ERROR_NOT_ENOUGH_MEMORY 8
#define ERROR_OUTOFMEMORY 14
#define ERROR_SHARING_VIOLATION 32
#define ERROR_LOCK_VIOLATION 33
#define ERROR_FILE_EXISTS 80
#define ERROR_INVALID_PARAMETER 87
#define ERROR_DISK_FULL 112
#define ERROR_ALREADY_EXISTS 183
#define ERROR_MORE_DATA 234
#define ERROR_NO_MORE_ITEMS 259
#define ERROR_BADKEY 1010
#define ERROR_KEY_DELETED 1018
#define ERROR_CANCELLED 1223
#define ERROR_UNSUPPORTED_TYPE 1630

/* ---- Interfaces: the method tables C code calls through ---- */
typedef struct IUnknown IUnknown;
/* The order of the slots is the binary contract, since a call goes by offset. Each table in this
   header starts with these three slots, so an interface pointer of another type can be used as an
   IUnknown*. A call reads p->lpVtbl->Release(p). */
typedef struct IUnknownVtbl {
    HRESULT (*QueryInterface)(IUnknown* This, const IID* riid, void** ppv);
    ULONG (*AddRef)(IUnknown* This);
    ULONG (*Release)(IUnknown* This);
} IUnknownVtbl;
/* The table pointer must stay at offset 0; an object written in C may keep its own fields after
   it. */
struct IUnknown {
    const IUnknownVtbl* lpVtbl;
};

typedef struct IClassFactory IClassFactory;
typedef struct IClassFactoryVtbl {
    HRESULT (*QueryInterface)(IClassFactory* This, const IID* riid, void** ppv);
    ULONG (*AddRef)(IClassFactory* This);
    ULONG (*Release)(IClassFactory* This);
    /* outer is the controlling object when the new one is aggregated, and null otherwise. A class
       that cannot be aggregated answers CLASS_E_NOAGGREGATION. */
    HRESULT (*CreateInstance)(IClassFactory* This, IUnknown* outer, const IID* riid, void** ppv);
    HRESULT (*LockServer)(IClassFactory* This, BOOL lock);
} IClassFactoryVtbl;
struct IClassFactory {
    const IClassFactoryVtbl* lpVtbl;
};

/* static const gives each source file that includes this header its own copy, so compare
   identifiers by content and not by address. */
static const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
static const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
static const GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
/* An alias by macro keeps &IID_NULL valid, since it expands to &GUID_NULL. */
#define IID_NULL GUID_NULL
#define CLSID_NULL GUID_NULL

/* ---- Automation values ---- */
/* UTF-16 text preceded by a 4-byte byte count and followed by a 2-byte NUL;
 * the pointer addresses the first code unit. A null BSTR is the empty string. */
typedef OLECHAR* BSTR;
typedef uint16_t VARTYPE;
typedef int16_t VARIANT_BOOL;
typedef double DATE;
/* All bits set, so that a bitwise NOT turns true into false: ~(-1) is 0, while ~1 would be -2 and
   still count as true. */
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

/* The low 12 bits name the type and the higher bits modify it. An array of LONG is VT_ARRAY |
   VT_I4 = 0x2003, and masking it with VT_TYPEMASK gives 3 again. VT_BSTR_BLOB, VT_ILLEGALMASKED
   and VT_TYPEMASK all equal 0x0FFF, so they cannot be separate cases of one switch. */
enum {
    VT_EMPTY = 0, VT_NULL = 1, VT_I2 = 2, VT_I4 = 3, VT_R4 = 4, VT_R8 = 5, VT_CY = 6, VT_DATE = 7, VT_BSTR = 8,
    VT_DISPATCH = 9, VT_ERROR = 10, VT_BOOL = 11, VT_VARIANT = 12, VT_UNKNOWN = 13, VT_DECIMAL = 14, VT_I1 = 16,
    VT_UI1 = 17, VT_UI2 = 18, VT_UI4 = 19, VT_I8 = 20, VT_UI8 = 21, VT_INT = 22, VT_UINT = 23, VT_VOID = 24,
    VT_HRESULT = 25, VT_PTR = 26, VT_SAFEARRAY = 27, VT_CARRAY = 28, VT_USERDEFINED = 29, VT_LPSTR = 30,
    VT_LPWSTR = 31, VT_RECORD = 36, VT_INT_PTR = 37, VT_UINT_PTR = 38, VT_FILETIME = 64, VT_BLOB = 65,
    VT_STREAM = 66, VT_STORAGE = 67, VT_STREAMED_OBJECT = 68, VT_STORED_OBJECT = 69, VT_BLOB_OBJECT = 70,
    VT_CF = 71, VT_CLSID = 72, VT_VERSIONED_STREAM = 73, VT_BSTR_BLOB = 0x0FFF,
    VT_VECTOR = 0x1000, VT_ARRAY = 0x2000, VT_BYREF = 0x4000, VT_RESERVED = 0x8000, VT_ILLEGAL = 0xFFFF,
    VT_ILLEGALMASKED = 0x0FFF, VT_TYPEMASK = 0x0FFF
};

/* Currency: a signed 64-bit count of ten-thousandths. */
typedef union CY {
    struct {
        ULONG Lo;
        LONG Hi;
    };
    /* 1.5 is stored as 15000. As the low half is unsigned, -0.0001 reads as Lo 0xFFFFFFFF and Hi
       -1. */
    LONGLONG int64;
} CY;

/* A 96-bit magnitude scaled by 10^-scale (0-28), sign 0 or DECIMAL_NEG. */
typedef struct DECIMAL {
    /* Inside a VARIANT this field lies on top of vt. Assigning decVal overwrites the type, so set
       vt to VT_DECIMAL after the value and not before. */
    USHORT wReserved;
    union {
        struct {
            BYTE scale;
            BYTE sign;
        };
        /* Covers both bytes at once, with the scale in the low one: 0x8002 is a negative number
           with two decimals. */
        USHORT signscale;
    };
    /* The high part comes before the low ones, so the 12 bytes are not one little-endian integer.
       -123.45 is scale 2, sign 0x80, Hi32 0 and Lo64 12345. */
    ULONG Hi32;
    union {
        struct {
            ULONG Lo32;
            ULONG Mid32;
        };
        ULONGLONG Lo64;
    };
} DECIMAL;
#define DECIMAL_NEG ((BYTE)0x80)

typedef struct IDispatch IDispatch;
typedef struct IRecordInfo IRecordInfo;
typedef struct ITypeInfo ITypeInfo;

/* The last index is lLbound + cElements - 1: three elements from -1 run to 1. With no elements,
   the upper bound is one below the lower. */
typedef struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
} SAFEARRAYBOUND;

/* rgsabound holds cDims entries, in reverse order of creation. */
typedef struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    /* The size of one element in bytes; stepping through pvData uses it, not the size of the
       descriptor. */
    ULONG cbElements;
    /* Counts the locks still held. While it is above 0 the data must not be freed or moved, so
       each lock needs its unlock. */
    ULONG cLocks;
    void* pvData;
    /* Declared with one entry but followed in memory by the others: three dimensions take 24 + 3 *
       8 = 48 bytes. sizeof(SAFEARRAY) covers one dimension only, so copying by sizeof loses the
       rest. */
    SAFEARRAYBOUND rgsabound[1];
} SAFEARRAY;

/* The flags are separate bits. Some tell how the array's memory was obtained, others what kind of
   element it holds and so how the elements are released. */
#define FADF_AUTO 0x0001
#define FADF_STATIC 0x0002
#define FADF_EMBEDDED 0x0004
#define FADF_FIXEDSIZE 0x0010
#define FADF_RECORD 0x0020
#define FADF_HAVEIID 0x0040
#define FADF_HAVEVARTYPE 0x0080
#define FADF_BSTR 0x0100
#define FADF_UNKNOWN 0x0200
#define FADF_DISPATCH 0x0400
#define FADF_VARIANT 0x0800
/* Exactly the bits that the flags above leave free: together they make 0xFFFF. */
#define FADF_RESERVED 0xF008

/* A self-describing value: vt names what the union holds. */
typedef struct VARIANT VARIANT;
struct VARIANT {
    union {
        struct {
            /* The type sits at offset 0 and the value at offset 8. The members of the inner union
               share their bytes, so read only the one vt names; writing bVal leaves the other
               seven bytes as they were. */
            VARTYPE vt;
            WORD wReserved1;
            WORD wReserved2;
            WORD wReserved3;
            union {
                LONGLONG llVal;
                LONG lVal;
                BYTE bVal;
                SHORT iVal;
                float fltVal;
                double dblVal;
                VARIANT_BOOL boolVal;
                SCODE scode;
                CY cyVal;
                DATE date;
                BSTR bstrVal;
                IUnknown* punkVal;
                IDispatch* pdispVal;
                SAFEARRAY* parray;
                /* The pointer members go with VT_BYREF: VT_BYREF | VT_I4 uses plVal. The VARIANT
                   does not own what they point at, so that storage must outlive it and is not
                   freed by VariantClear. */
                BYTE* pbVal;
                SHORT* piVal;
                LONG* plVal;
                LONGLONG* pllVal;
                float* pfltVal;
                double* pdblVal;
                VARIANT_BOOL* pboolVal;
                SCODE* pscode;
                CY* pcyVal;
                DATE* pdate;
                BSTR* pbstrVal;
                IUnknown** ppunkVal;
                IDispatch** ppdispVal;
                SAFEARRAY** pparray;
                VARIANT* pvarVal;
                void* byref;
                CHAR cVal;
                USHORT uiVal;
                ULONG ulVal;
                ULONGLONG ullVal;
                INT intVal;
                UINT uintVal;
                /* A by-reference decimal is a pointer here like the others; a decimal held by
                   value needs 16 bytes and uses decVal instead. */
                DECIMAL* pdecVal;
                CHAR* pcVal;
                USHORT* puiVal;
                ULONG* pulVal;
                ULONGLONG* pullVal;
                INT* pintVal;
                UINT* puintVal;
                /* Two pointers make this member 16 bytes, which is why a VARIANT takes 24 bytes
                   instead of 16. */
                struct {
                    void* pvRecord;
                    IRecordInfo* pRecInfo;
                } brecVal;
            };
        };
        DECIMAL decVal;
    };
};
typedef VARIANT VARIANTARG;

/* Checked at compile time because these structures cross the library boundary by layout: a
   compiler setting that changes packing stops the build instead of corrupting data. */
_Static_assert(sizeof(VARIANT) == 24, "VARIANT is 24 bytes");
_Static_assert(sizeof(SAFEARRAY) == 32, "SAFEARRAY's descriptor is 32 bytes");
_Static_assert(sizeof(DECIMAL) == 16 && sizeof(GUID) == 16, "DECIMAL and GUID are 16 bytes");

/* Late-bound calls. Positional arguments are stored last to first. */
typedef struct DISPPARAMS {
    /* For f(a, b, c), rgvarg[0] is c and rgvarg[2] is a; positional argument i, counted from 0, is
       rgvarg[cArgs - 1 - i] when there are no named ones. */
    VARIANTARG* rgvarg;
    /* Entry i names rgvarg[i], so named arguments come first in the array, and cArgs includes
       them. A property put passes its new value as rgvarg[0], named DISPID_PROPERTYPUT. */
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
} DISPPARAMS;

typedef struct EXCEPINFO EXCEPINFO;
/* Meaningful when Invoke returns DISP_E_EXCEPTION. The caller frees the three strings with
   SysFreeString. */
struct EXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    void* pvReserved;
    /* When set, the details were postponed: call it with this structure before reading the
       strings. */
    HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
    SCODE scode;
};

#define DISPID_VALUE 0
#define DISPID_UNKNOWN (-1)
#define DISPID_PROPERTYPUT (-3)
#define DISPID_NEWENUM (-4)
/* These are bits that can be combined: 0x3 asks for a method or a property get when the syntax
   does not tell them apart. */
#define DISPATCH_METHOD 0x1
#define DISPATCH_PROPERTYGET 0x2
#define DISPATCH_PROPERTYPUT 0x4
#define DISPATCH_PROPERTYPUTREF 0x8

typedef struct IDispatchVtbl {
    HRESULT (*QueryInterface)(IDispatch* This, const IID* riid, void** ppv);
    ULONG (*AddRef)(IDispatch* This);
    ULONG (*Release)(IDispatch* This);
    HRESULT (*GetTypeInfoCount)(IDispatch* This, UINT* count);
    HRESULT (*GetTypeInfo)(IDispatch* This, UINT index, LCID lcid, ITypeInfo** info);
    /* names[0] is the member and the following names are its parameters; ids needs room for count
       results. */
    HRESULT (*GetIDsOfNames)(IDispatch* This, const IID* riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids);
    /* arg_err receives an index into rgvarg, so it too counts from the last positional argument. */
    HRESULT (*Invoke)(IDispatch* This, DISPID member, const IID* riid, LCID lcid, WORD flags, DISPPARAMS* params,
                      VARIANT* result, EXCEPINFO* excep_info, UINT* arg_err);
} IDispatchVtbl;
struct IDispatch {
    const IDispatchVtbl* lpVtbl;
};
static const IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

/* Error information. */
typedef struct IErrorInfo IErrorInfo;
/* Each text getter hands out a BSTR that the caller frees, even when only one of the texts is of
   interest. */
typedef struct IErrorInfoVtbl {
    HRESULT (*QueryInterface)(IErrorInfo* This, const IID* riid, void** ppv);
    ULONG (*AddRef)(IErrorInfo* This);
    ULONG (*Release)(IErrorInfo* This);
    HRESULT (*GetGUID)(IErrorInfo* This, GUID* guid);
    HRESULT (*GetSource)(IErrorInfo* This, BSTR* source);
    HRESULT (*GetDescription)(IErrorInfo* This, BSTR* description);
    HRESULT (*GetHelpFile)(IErrorInfo* This, BSTR* help_file);
    HRESULT (*GetHelpContext)(IErrorInfo* This, DWORD* help_context);
} IErrorInfoVtbl;
struct IErrorInfo {
    const IErrorInfoVtbl* lpVtbl;
};

typedef struct ICreateErrorInfo ICreateErrorInfo;
/* The writing side of an error object. SetErrorInfo takes an IErrorInfo*, so ask this object for
   IID_IErrorInfo through QueryInterface; a plain cast would call through the wrong table. */
typedef struct ICreateErrorInfoVtbl {
    HRESULT (*QueryInterface)(ICreateErrorInfo* This, const IID* riid, void** ppv);
    ULONG (*AddRef)(ICreateErrorInfo* This);
    ULONG (*Release)(ICreateErrorInfo* This);
    HRESULT (*SetGUID)(ICreateErrorInfo* This, const GUID* guid);
    HRESULT (*SetSource)(ICreateErrorInfo* This, LPOLESTR source);
    HRESULT (*SetDescription)(ICreateErrorInfo* This, LPOLESTR description);
    HRESULT (*SetHelpFile)(ICreateErrorInfo* This, LPOLESTR help_file);
    HRESULT (*SetHelpContext)(ICreateErrorInfo* This, DWORD help_context);
} ICreateErrorInfoVtbl;
struct ICreateErrorInfo {
    const ICreateErrorInfoVtbl* lpVtbl;
};
static const IID IID_IErrorInfo = {0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
static const IID IID_ICreateErrorInfo = {0x22F03340, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};

/* ---- Structured storage ---- */
#define STGM_READ 0x0u
#define STGM_WRITE 0x1u
#define STGM_READWRITE 0x2u
/* Sharing is likewise one value in bits 4 to 6: 0x30 denies reading and is also 0x10 | 0x20.
   Compare mode & 0x70 with one constant rather than testing single bits. */
#define STGM_SHARE_DENY_NONE 0x40u
#define STGM_SHARE_DENY_READ 0x30u
#define STGM_SHARE_DENY_WRITE 0x20u
#define STGM_SHARE_EXCLUSIVE 0x10u
#define STGM_PRIORITY 0x40000u
#define STGM_CREATE 0x1000u
#define STGM_CONVERT 0x20000u
/* Zero, like STGM_DIRECT: it documents the default and cannot be tested for. Creating over an
   existing file for exclusive use is STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE = 0x1012. */
#define STGM_FAILIFTHERE 0x0u
#define STGM_DIRECT 0x0u
#define STGM_TRANSACTED 0x10000u
#define STGM_NOSCRATCH 0x100000u
#define STGM_NOSNAPSHOT 0x200000u
#define STGM_SIMPLE 0x08000000u
#define STGM_DIRECT_SWMR 0x400000u
#define STGM_DELETEONRELEASE 0x04000000u

#define STGC_DEFAULT 0u
#define STGC_OVERWRITE 1u
#define STGC_ONLYIFCURRENT 2u
#define STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE 4u
#define STGC_CONSOLIDATE 8u
#define STGMOVE_MOVE 0u
#define STGMOVE_COPY 1u
#define STGMOVE_SHALLOWCOPY 2u
#define STATFLAG_DEFAULT 0u
/* Asks Stat to leave the name out, which spares the caller an allocation to free. */
#define STATFLAG_NONAME 1u
#define STATFLAG_NOOPEN 2u
#define STGTY_STORAGE 1u
#define STGTY_STREAM 2u
#define STGTY_LOCKBYTES 3u
#define STGTY_PROPERTY 4u
#define STREAM_SEEK_SET 0u
#define STREAM_SEEK_CUR 1u
#define STREAM_SEEK_END 2u

/* An array of name pointers that ends with a null pointer; there is no separate count. */
typedef OLECHAR** SNB;
typedef void* HGLOBAL;

/* pwcsName is task memory: the caller frees it with CoTaskMemFree. */
typedef struct STATSTG {
    LPOLESTR pwcsName;
    DWORD type;
    ULARGE_INTEGER cbSize;
    FILETIME mtime;
    FILETIME ctime;
    FILETIME atime;
    DWORD grfMode;
    DWORD grfLocksSupported;
    CLSID clsid;
    DWORD grfStateBits;
    /* Carries the element's entry number for the calls that work by entry, which can still pick a
       child when two have the same name. */
    DWORD reserved;
} STATSTG;
_Static_assert(sizeof(STATSTG) == 80, "STATSTG is 80 bytes");

typedef struct IStream IStream;
/* Read and Write come right after the three base slots because a sequential stream has just these
   five; its callers can use the start of this table. */
typedef struct IStreamVtbl {
    HRESULT (*QueryInterface)(IStream* This, const IID* riid, void** ppv);
    ULONG (*AddRef)(IStream* This);
    ULONG (*Release)(IStream* This);
    /* Fewer bytes than asked for is not an error by itself, so check *pcbRead as well as the
       result. */
    HRESULT (*Read)(IStream* This, void* pv, ULONG cb, ULONG* pcbRead);
    HRESULT (*Write)(IStream* This, const void* pv, ULONG cb, ULONG* pcbWritten);
    HRESULT (*Seek)(IStream* This, LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* new_position);
    HRESULT (*SetSize)(IStream* This, ULARGE_INTEGER new_size);
    HRESULT (*CopyTo)(IStream* This, IStream* dest, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                      ULARGE_INTEGER* pcbWritten);
    HRESULT (*Commit)(IStream* This, DWORD flags);
    HRESULT (*Revert)(IStream* This);
    HRESULT (*LockRegion)(IStream* This, ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lock_type);
    HRESULT (*UnlockRegion)(IStream* This, ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lock_type);
    HRESULT (*Stat)(IStream* This, STATSTG* statstg, DWORD stat_flag);
    HRESULT (*Clone)(IStream* This, IStream** ppstm);
} IStreamVtbl;
struct IStream {
    const IStreamVtbl* lpVtbl;
};

typedef struct IEnumSTATSTG IEnumSTATSTG;
typedef struct IEnumSTATSTGVtbl {
    HRESULT (*QueryInterface)(IEnumSTATSTG* This, const IID* riid, void** ppv);
    ULONG (*AddRef)(IEnumSTATSTG* This);
    ULONG (*Release)(IEnumSTATSTG* This);
    /* Fills up to celt elements and returns S_FALSE when fewer were left; *fetched tells how many
       are valid. Each one filled in may own a name to free. */
    HRESULT (*Next)(IEnumSTATSTG* This, ULONG celt, STATSTG* rgelt, ULONG* fetched);
    HRESULT (*Skip)(IEnumSTATSTG* This, ULONG celt);
    HRESULT (*Reset)(IEnumSTATSTG* This);
    HRESULT (*Clone)(IEnumSTATSTG* This, IEnumSTATSTG** ppenum);
} IEnumSTATSTGVtbl;
struct IEnumSTATSTG {
    const IEnumSTATSTGVtbl* lpVtbl;
};

typedef struct IStorage IStorage;
typedef struct IStorageVtbl {
    HRESULT (*QueryInterface)(IStorage* This, const IID* riid, void** ppv);
    ULONG (*AddRef)(IStorage* This);
    ULONG (*Release)(IStorage* This);
    HRESULT (*CreateStream)(IStorage* This, const OLECHAR* name, DWORD mode, DWORD reserved1, DWORD reserved2,
                            IStream** ppstm);
    HRESULT (*OpenStream)(IStorage* This, const OLECHAR* name, void* reserved1, DWORD mode, DWORD reserved2,
                          IStream** ppstm);
    HRESULT (*CreateStorage)(IStorage* This, const OLECHAR* name, DWORD mode, DWORD reserved1, DWORD reserved2,
                             IStorage** ppstg);
    HRESULT (*OpenStorage)(IStorage* This, const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude,
                           DWORD reserved, IStorage** ppstg);
    /* ciid_exclude is the number of entries in rgiid_exclude, while snb_exclude ends by its own
       null pointer. */
    HRESULT (*CopyTo)(IStorage* This, DWORD ciid_exclude, const IID* rgiid_exclude, SNB snb_exclude, IStorage* dest);
    HRESULT (*MoveElementTo)(IStorage* This, const OLECHAR* name, IStorage* dest, const OLECHAR* new_name,
                             DWORD flags);
    HRESULT (*Commit)(IStorage* This, DWORD flags);
    HRESULT (*Revert)(IStorage* This);
    HRESULT (*EnumElements)(IStorage* This, DWORD reserved1, void* reserved2, DWORD reserved3, IEnumSTATSTG** ppenum);
    HRESULT (*DestroyElement)(IStorage* This, const OLECHAR* name);
    HRESULT (*RenameElement)(IStorage* This, const OLECHAR* old_name, const OLECHAR* new_name);
    /* The order is creation, access, modification, whereas STATSTG stores modification, creation,
       access. The three pointers have one type, so a mix-up compiles. */
    HRESULT (*SetElementTimes)(IStorage* This, const OLECHAR* name, const FILETIME* ctime, const FILETIME* atime,
                               const FILETIME* mtime);
    HRESULT (*SetClass)(IStorage* This, const CLSID* clsid);
    /* Only the bits in mask change: with 0x0F stored, state_bits 0x01 and mask 0x03 give 0x0D. */
    HRESULT (*SetStateBits)(IStorage* This, DWORD state_bits, DWORD mask);
    HRESULT (*Stat)(IStorage* This, STATSTG* statstg, DWORD stat_flag);
} IStorageVtbl;
struct IStorage {
    const IStorageVtbl* lpVtbl;
};

typedef struct IPersistStream IPersistStream;

static const IID IID_ISequentialStream = {0x0c733a30, 0x2a1c, 0x11ce, {0xad, 0xe5, 0x00, 0xaa, 0x00, 0x44, 0x77, 0x3d}};
static const IID IID_IStream = {0x0000000C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
static const IID IID_IStorage = {0x0000000B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
static const IID IID_IEnumSTATSTG = {0x0000000D, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
static const IID IID_IRootStorage = {0x00000012, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
static const IID IID_IPersistStream = {0x00000109, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

/* ---- Registry ---- */
typedef struct RegistryKey* HKEY;
typedef DWORD REGSAM;
/* The root keys are function calls and not constants, so they cannot initialize static variables
   in C. */
#define HKEY_CLASSES_ROOT (RegRootKey(0))
#define HKEY_CURRENT_USER (RegRootKey(1))
#define HKEY_LOCAL_MACHINE (RegRootKey(2))
#define HKEY_USERS (RegRootKey(3))
#define HKEY_CURRENT_CONFIG (RegRootKey(4))
#define KEY_QUERY_VALUE 0x0001u
#define KEY_SET_VALUE 0x0002u
#define KEY_CREATE_SUB_KEY 0x0004u
#define KEY_ENUMERATE_SUB_KEYS 0x0008u
/* Includes KEY_QUERY_VALUE and KEY_ENUMERATE_SUB_KEYS; KEY_WRITE includes KEY_SET_VALUE and
   KEY_CREATE_SUB_KEY. Both hold 0x20000, so combine them with | and not +: the result is 0x2001F. */
#define KEY_READ 0x20019u
#define KEY_WRITE 0x20006u
#define KEY_ALL_ACCESS 0xF003Fu
#define REG_OPTION_NON_VOLATILE 0u
#define REG_CREATED_NEW_KEY 1u
#define REG_OPENED_EXISTING_KEY 2u
#define REG_NONE 0u
#define REG_SZ 1u
#define REG_EXPAND_SZ 2u
#define REG_BINARY 3u
#define REG_DWORD 4u

/* ---- Apartments and creation ---- */
#define COINIT_APARTMENTTHREADED 0x2u
/* Zero, so it is the absence of COINIT_APARTMENTTHREADED and cannot be tested as a bit. */
#define COINIT_MULTITHREADED 0x0u
#define COINIT_DISABLE_OLE1DDE 0x4u
#define COINIT_SPEED_OVER_MEMORY 0x8u
#define CLSCTX_INPROC_SERVER 0x1u
#define CLSCTX_INPROC_HANDLER 0x2u
#define CLSCTX_LOCAL_SERVER 0x4u
#define CLSCTX_REMOTE_SERVER 0x10u
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
/* Adds up to 0x17; the bit 0x8 is not part of it. */
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

#define LOCALE_INVARIANT 0x007Fu
#define LOCALE_USER_DEFAULT 0x0400u
#define LOCALE_SYSTEM_DEFAULT 0x0800u
#define VARIANT_NOVALUEPROP 0x01
#define VARIANT_ALPHABOOL 0x02
#define VARIANT_NOUSEROVERRIDE 0x04
#define VARIANT_LOCALBOOL 0x10
#define VARIANT_USE_NLS 0x80

/* Task memory. */
void* CoTaskMemAlloc(size_t cb);
/* Assign the result to a second variable first: on failure it is null while the old block still
   exists and must be freed. */
void* CoTaskMemRealloc(void* pv, size_t cb);
void CoTaskMemFree(void* pv);

/* Apartments (a per-thread count) and creation of registered classes. */
HRESULT CoInitialize(void* reserved);
/* Each successful call, S_FALSE included, needs its own CoUninitialize on the same thread.
   RPC_E_CHANGED_MODE is a failure and must not be balanced. */
HRESULT CoInitializeEx(void* reserved, DWORD coinit);
void CoUninitialize(void);
/* Returns the class factory itself, which saves repeated lookups when many objects are made;
   CoCreateInstance does the lookup and one creation in a single call. */
HRESULT CoGetClassObject(const CLSID* clsid, DWORD clsctx, void* server_info, const IID* riid, void** ppv);
HRESULT CoCreateInstance(const CLSID* clsid, IUnknown* outer, DWORD clsctx, const IID* riid, void** ppv);
void CoFreeUnusedLibraries(void);
HRESULT OleRun(IUnknown* unknown);

/* GUID text: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}". */
int StringFromGUID2(const GUID* guid, LPOLESTR buffer, int cch);
/* Allocates the text, whereas StringFromGUID2 fills the caller's buffer. That buffer needs 39 code
   units: 32 digits, 4 hyphens, 2 braces and the NUL. */
HRESULT StringFromCLSID(const CLSID* clsid, LPOLESTR* out);
HRESULT StringFromIID(const IID* iid, LPOLESTR* out);
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* out);
HRESULT IIDFromString(LPCOLESTR text, IID* out);
HRESULT CLSIDFromProgID(LPCOLESTR progid, CLSID* out);
HRESULT ProgIDFromCLSID(const CLSID* clsid, LPOLESTR* out);

/* BSTR. */
BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
/* The length is in bytes here but in code units in SysAllocStringLen. For "abc", SysStringLen
   gives 3 and SysStringByteLen 6. */
BSTR SysAllocStringByteLen(const char* bytes, UINT length);
/* Replaces the string that *string points at, so other copies of the old pointer must not be used
   afterwards. */
BOOL SysReAllocString(BSTR* string, const OLECHAR* text);
BOOL SysReAllocStringLen(BSTR* string, const OLECHAR* text, UINT length);
void SysFreeString(BSTR string);
UINT SysStringLen(BSTR string);
UINT SysStringByteLen(BSTR string);

/* VARIANT. */
void VariantInit(VARIANTARG* v);
/* Releases what the value holds, so it must have been initialized: use VariantInit on fresh
   memory, and never on a value that still owns something, as that would leak it. */
HRESULT VariantClear(VARIANTARG* v);
/* The old content of dest is released first, so dest must hold a valid value, if only VT_EMPTY. */
HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* src);
HRESULT VariantCopyInd(VARIANT* dest, const VARIANTARG* src);
HRESULT VariantChangeTypeEx(VARIANTARG* dest, const VARIANTARG* src, LCID lcid, USHORT flags, VARTYPE vt);
HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* src, USHORT flags, VARTYPE vt);

/* SAFEARRAY. */
SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, SAFEARRAYBOUND* bounds);
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lbound, ULONG elements);
HRESULT SafeArrayDestroy(SAFEARRAY* psa);
UINT SafeArrayGetDim(SAFEARRAY* psa);
UINT SafeArrayGetElemsize(SAFEARRAY* psa);
/* dim counts from 1. Because rgsabound is reversed, dimension 1 of a three-dimensional array is
   rgsabound[2]. */
HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT dim, LONG* lbound);
HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT dim, LONG* ubound);
HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* vt);
/* Hands out a copy: a BSTR or an interface pointer received here is the caller's to release. */
HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* indices, void* value);
HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* indices, void* value);
/* Locks the array as well as returning its data; the pointer is good until the matching
   SafeArrayUnaccessData. */
HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** data);
HRESULT SafeArrayUnaccessData(SAFEARRAY* psa);
HRESULT SafeArrayLock(SAFEARRAY* psa);
HRESULT SafeArrayUnlock(SAFEARRAY* psa);
HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** copy);
HRESULT SafeArrayRedim(SAFEARRAY* psa, SAFEARRAYBOUND* new_bound);

/* Error information: the per-thread slot. */
HRESULT CreateErrorInfo(ICreateErrorInfo** info);
HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info);
/* Takes the object out of the slot, so a second call finds nothing and returns S_FALSE. */
HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info);

/* Times. */
BOOL VariantTimeToSystemTime(DATE date, SYSTEMTIME* st);
/* These conversions return TRUE or FALSE and no HRESULT; FAILED(FALSE) is false and would hide a
   failure. */
BOOL SystemTimeToVariantTime(const SYSTEMTIME* st, DATE* date);
BOOL FileTimeToSystemTime(const FILETIME* ft, SYSTEMTIME* st);
BOOL SystemTimeToFileTime(const SYSTEMTIME* st, FILETIME* ft);
BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local);
BOOL LocalFileTimeToFileTime(const FILETIME* local, FILETIME* utc);

/* Registry. Every function returns a Win32 error code (ERROR_SUCCESS ...). */
HKEY RegRootKey(unsigned index);
LONG RegOpenKeyEx(HKEY key, const OLECHAR* sub_key, DWORD options, REGSAM sam, HKEY* result);
LONG RegCreateKeyEx(HKEY key, const OLECHAR* sub_key, DWORD reserved, const OLECHAR* class_name, DWORD options,
                    REGSAM sam, void* security, HKEY* result, DWORD* disposition);
LONG RegCloseKey(HKEY key);
/* *size is in bytes, the buffer's capacity going in and the data's length coming out, so set it
   again before each call. */
LONG RegQueryValueEx(HKEY key, const OLECHAR* value_name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
/* size is in bytes and for text counts the NUL: "abc" as REG_SZ is 8. */
LONG RegSetValueEx(HKEY key, const OLECHAR* value_name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LONG RegDeleteValue(HKEY key, const OLECHAR* value_name);
LONG RegDeleteTree(HKEY key, const OLECHAR* sub_key);
LONG RegDeleteKey(HKEY key, const OLECHAR* sub_key);
/* name_len is changed by the call and must be reset for each index. Deleting keys while counting
   upwards shifts the later ones, so count down from the last. */
LONG RegEnumKeyEx(HKEY key, DWORD index, OLECHAR* name, DWORD* name_len, DWORD* reserved, OLECHAR* class_name,
                  DWORD* class_len, FILETIME* last_write);
LONG RegEnumValue(HKEY key, DWORD index, OLECHAR* name, DWORD* name_len, DWORD* reserved, DWORD* type, BYTE* data,
                  DWORD* size);
LONG RegQueryInfoKey(HKEY key, DWORD* subkeys, DWORD* values);
/* Batches: the changes between RegBeginBatch and the matching RegEndBatch are
 * saved together, in one rewrite of each hive, or not at all. */
LONG RegBeginBatch(void);
LONG RegEndBatch(void);
/* Ends a batch in place of RegEndBatch, so a failure path that leaves a batch calls this one. */
LONG RegAbandonBatch(void);
/* TRUE: HKEY_CLASSES_ROOT is the system hive alone, changes go to it. */
void RegUseMachineClasses(BOOL machine);
/* Why the last registry call of this thread failed (UTF-8, NUL added);
 * returns the text's length in bytes. */
DWORD RegLastErrorTextUtf8(char* buffer, DWORD size);

/* Compound files. File names are UTF-16 paths. */
HRESULT StgCreateDocfile(const OLECHAR* name, DWORD mode, DWORD reserved, IStorage** ppstg);
HRESULT StgOpenStorage(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude, DWORD reserved,
                       IStorage** ppstg);
/* Answers S_OK for yes and S_FALSE for no. Both pass SUCCEEDED, so compare with S_OK. */
HRESULT StgIsStorageFile(const OLECHAR* name);
HRESULT StgSetTimes(const OLECHAR* name, const FILETIME* ctime, const FILETIME* atime, const FILETIME* mtime);
/* Groups of changes on one root: durable together at the outermost end,
 * dropped whole by an abandon. */
HRESULT StgBeginChanges(IStorage* root);
HRESULT StgEndChanges(IStorage* root);
HRESULT StgAbandonChanges(IStorage* root);
/* Overwrites with zeros what the file holds but does not use (free sectors,
 * slack, unused directory entries); *cleared: the bytes overwritten. */
HRESULT StgScrubFreeSpace(IStorage* root, ULONGLONG* cleared);
/* Opens a child element by its entry (STATSTG's reserved field). */
HRESULT StgOpenEntry(IStorage* storage, DWORD entry, DWORD mode, const IID* iid, void** ppv);
/* Renames a child element by its entry; the one change a storage holding
 * two children of one name takes. */
HRESULT StgRenameEntry(IStorage* storage, DWORD entry, const OLECHAR* new_name);
/* A child's name as stored (it may hold a NUL), into name[32]. */
HRESULT StgGetEntryName(IStorage* storage, DWORD entry, OLECHAR* name, ULONG* length);
/* The creation and modification times stored in a child's entry, streams
 * included (IStream::Stat reports none for streams). */
HRESULT StgGetEntryTimes(IStorage* storage, DWORD entry, FILETIME* ctime, FILETIME* mtime);
/* Takes only two times, creation then modification, without the access time that StgSetTimes has
   between them. */
HRESULT StgSetEntryTimes(IStorage* storage, DWORD entry, const FILETIME* ctime, const FILETIME* mtime);
HRESULT CreateStreamOnHGlobal(HGLOBAL hglobal, BOOL delete_on_release, IStream** ppstm);
HRESULT WriteClassStm(IStream* stream, const CLSID* clsid);
/* Reads from the current position, so seek back to where WriteClassStm started; the identifier
   takes 16 bytes. */
HRESULT ReadClassStm(IStream* stream, CLSID* clsid);
HRESULT WriteClassStg(IStorage* storage, const CLSID* clsid);
HRESULT ReadClassStg(IStorage* storage, CLSID* clsid);
HRESULT OleSaveToStream(IPersistStream* object, IStream* stream);
/* The counterpart of OleSaveToStream, which puts the class identifier before the object's data:
   this reads it, creates the object and lets it load the rest. */
HRESULT OleLoadFromStream(IStream* stream, const IID* iid, void** ppv);

#endif /* TARVIX_PLATFORM_H */
