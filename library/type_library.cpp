#include "library/type_library.h"

#include <iterator>

#include "library/TARVIXLib_TLB.h"

namespace {

constexpr USHORT kIn = PARAMFLAG_FIN;
constexpr USHORT kRetval = PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;
constexpr USHORT kOptionalIn = PARAMFLAG_FIN | PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT;

template <auto Method, std::size_t N>
constexpr MethodInfo Func(const char16_t* name, DISPID id, const char16_t* help, const ParamInfo (&params)[N]) {
    return DescribeMethod<Method>(name, id, INVOKE_FUNC, help, params);
}

// ISSFile
constexpr ParamInfo kRootGet[] = {{u"pVal", VT_BYREF | VT_DISPATCH, kRetval, u"ISSStorage"}};
constexpr ParamInfo kFileInitialize[] = {
    {u"bstrFileName", VT_BSTR, kIn},
    {u"bForceNew", VT_BOOL, kOptionalIn, nullptr, {0}},
};
constexpr ParamInfo kFileNameGet[] = {{u"pVal", VT_BYREF | VT_BSTR, kRetval}};
constexpr ParamInfo kSetTimes[] = {
    {u"pCrTime", VT_BYREF | VT_DATE, kIn},
    {u"pAcTime", VT_BYREF | VT_DATE, kIn},
    {u"pMdTime", VT_BYREF | VT_DATE, kIn},
};
constexpr ParamInfo kSwitchToFile[] = {{u"bstrFileName", VT_BSTR, kIn}};
constexpr ParamInfo kIsStorageFile[] = {
    {u"bstrFileName", VT_BSTR, kIn},
    {u"pbResult", VT_BYREF | VT_BOOL, kRetval},
};

constexpr MethodInfo kFileMethods[] = {
    DescribeMethod<&ISSFile::get_Root>(u"Root", 1, INVOKE_PROPERTYGET, u"property Root", kRootGet),
    Func<&ISSFile::Initialize>(u"Initialize", 2, u"method Initialize", kFileInitialize),
    DescribeMethod<&ISSFile::get_FileName>(u"FileName", 3, INVOKE_PROPERTYGET, u"property FileName", kFileNameGet),
    Func<&ISSFile::SetTimes>(u"SetTimes", 4, u"method SetTimes", kSetTimes),
    Func<&ISSFile::SwitchToFile>(u"SwitchToFile", 5, u"method SwitchToFile", kSwitchToFile),
    Func<&ISSFile::IsStorageFile>(u"IsStorageFile", 6, u"method IsStorageFile", kIsStorageFile),
};

// ISSStorage: the members built so far.
constexpr ParamInfo kStoragePtrGet[] = {{u"pVal", VT_BYREF | VT_UNKNOWN, kRetval}};
constexpr ParamInfo kStorageIn[] = {{u"ipStorage", VT_UNKNOWN, kIn}};
constexpr ParamInfo kStorageDetach[] = {{u"pipStorage", VT_BYREF | VT_UNKNOWN, kRetval}};

constexpr MethodInfo kStorageMethods[] = {
    DescribeMethod<&ISSStorage::get_StoragePtr>(u"StoragePtr", 1, INVOKE_PROPERTYGET, u"property StoragePtr",
                                                kStoragePtrGet),
    Func<&ISSStorage::Initialize>(u"Initialize", 2, u"method Initialize", kStorageIn),
    Func<&ISSStorage::Attach>(u"Attach", 3, u"method Attach", kStorageIn),
    Func<&ISSStorage::Detach>(u"Detach", 4, u"method Detach", kStorageDetach),
};

// ISSStream: the members built so far.
constexpr ParamInfo kStreamPtrGet[] = {{u"pVal", VT_BYREF | VT_UNKNOWN, kRetval}};
constexpr ParamInfo kStreamIn[] = {{u"ipStream", VT_UNKNOWN, kIn}};
constexpr ParamInfo kStreamDetach[] = {{u"pipStream", VT_BYREF | VT_UNKNOWN, kRetval}};

constexpr MethodInfo kStreamMethods[] = {
    DescribeMethod<&ISSStream::get_StreamPtr>(u"StreamPtr", 1, INVOKE_PROPERTYGET, u"property StreamPtr",
                                              kStreamPtrGet),
    Func<&ISSStream::Initialize>(u"Initialize", 2, u"method Initialize", kStreamIn),
    Func<&ISSStream::Attach>(u"Attach", 3, u"method Attach", kStreamIn),
    Func<&ISSStream::Detach>(u"Detach", 4, u"method Detach", kStreamDetach),
};

// ISSElementInfo: a get and a put per property.
constexpr ParamInfo kBstrGet[] = {{u"pVal", VT_BYREF | VT_BSTR, kRetval}};
constexpr ParamInfo kBstrPut[] = {{u"newVal", VT_BSTR, kIn}};
constexpr ParamInfo kTypeGet[] = {{u"pVal", VT_BYREF | VT_I4, kRetval, u"EnumSSElementType"}};
constexpr ParamInfo kTypePut[] = {{u"newVal", VT_I4, kIn, u"EnumSSElementType"}};
constexpr ParamInfo kLongGet[] = {{u"pVal", VT_BYREF | VT_I4, kRetval}};
constexpr ParamInfo kLongPut[] = {{u"newVal", VT_I4, kIn}};
constexpr ParamInfo kDateGet[] = {{u"pVal", VT_BYREF | VT_DATE, kRetval}};
constexpr ParamInfo kDatePut[] = {{u"newVal", VT_DATE, kIn}};
constexpr ParamInfo kUlongGet[] = {{u"pVal", VT_BYREF | VT_UI4, kRetval}};
constexpr ParamInfo kUlongPut[] = {{u"newVal", VT_UI4, kIn}};

constexpr MethodInfo kElementInfoMethods[] = {
    DescribeMethod<&ISSElementInfo::get_Name>(u"Name", 1, INVOKE_PROPERTYGET, u"property Name", kBstrGet),
    DescribeMethod<&ISSElementInfo::put_Name>(u"Name", 1, INVOKE_PROPERTYPUT, u"property Name", kBstrPut),
    DescribeMethod<&ISSElementInfo::get_Type>(u"Type", 2, INVOKE_PROPERTYGET, u"property Type", kTypeGet),
    DescribeMethod<&ISSElementInfo::put_Type>(u"Type", 2, INVOKE_PROPERTYPUT, u"property Type", kTypePut),
    DescribeMethod<&ISSElementInfo::get_Size>(u"Size", 3, INVOKE_PROPERTYGET, u"property Size", kLongGet),
    DescribeMethod<&ISSElementInfo::put_Size>(u"Size", 3, INVOKE_PROPERTYPUT, u"property Size", kLongPut),
    DescribeMethod<&ISSElementInfo::get_ModificationTime>(u"ModificationTime", 4, INVOKE_PROPERTYGET, u"property ModificationTime", kDateGet),
    DescribeMethod<&ISSElementInfo::put_ModificationTime>(u"ModificationTime", 4, INVOKE_PROPERTYPUT, u"property ModificationTime", kDatePut),
    DescribeMethod<&ISSElementInfo::get_CreationTime>(u"CreationTime", 5, INVOKE_PROPERTYGET, u"property CreationTime", kDateGet),
    DescribeMethod<&ISSElementInfo::put_CreationTime>(u"CreationTime", 5, INVOKE_PROPERTYPUT, u"property CreationTime", kDatePut),
    DescribeMethod<&ISSElementInfo::get_AccessTime>(u"AccessTime", 6, INVOKE_PROPERTYGET, u"property AccessTime", kDateGet),
    DescribeMethod<&ISSElementInfo::put_AccessTime>(u"AccessTime", 6, INVOKE_PROPERTYPUT, u"property AccessTime", kDatePut),
    DescribeMethod<&ISSElementInfo::get_Mode>(u"Mode", 7, INVOKE_PROPERTYGET, u"property Mode", kUlongGet),
    DescribeMethod<&ISSElementInfo::put_Mode>(u"Mode", 7, INVOKE_PROPERTYPUT, u"property Mode", kUlongPut),
    DescribeMethod<&ISSElementInfo::get_LocksSupported>(u"LocksSupported", 8, INVOKE_PROPERTYGET, u"property LocksSupported", kUlongGet),
    DescribeMethod<&ISSElementInfo::put_LocksSupported>(u"LocksSupported", 8, INVOKE_PROPERTYPUT, u"property LocksSupported", kUlongPut),
    DescribeMethod<&ISSElementInfo::get_CLSID>(u"CLSID", 9, INVOKE_PROPERTYGET, u"property CLSID", kBstrGet),
    DescribeMethod<&ISSElementInfo::put_CLSID>(u"CLSID", 9, INVOKE_PROPERTYPUT, u"property CLSID", kBstrPut),
    DescribeMethod<&ISSElementInfo::get_StateBits>(u"StateBits", 10, INVOKE_PROPERTYGET, u"property StateBits", kUlongGet),
    DescribeMethod<&ISSElementInfo::put_StateBits>(u"StateBits", 10, INVOKE_PROPERTYPUT, u"property StateBits", kUlongPut),
};

constexpr EnumMemberInfo kElementTypes[] = {
    {u"eetUnknown", eetUnknown}, {u"eetStorage", eetStorage},   {u"eetStream", eetStream},
    {u"eetLockBytes", eetLockBytes}, {u"eetProperty", eetProperty},
};
constexpr EnumMemberInfo kSeekPositions[] = {
    {u"eskpBeginning", eskpBeginning},
    {u"eskpCurrent", eskpCurrent},
    {u"eskpEnd", eskpEnd},
};

constexpr const char16_t* kFileInterfaces[] = {u"ISSFile"};
constexpr const char16_t* kStorageInterfaces[] = {u"ISSStorage"};
constexpr const char16_t* kStreamInterfaces[] = {u"ISSStream"};
constexpr const char16_t* kElementInfoInterfaces[] = {u"ISSElementInfo"};

constexpr WORD kDualFlags = TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE;

template <std::size_t N>
constexpr TypeInfoDescription Dual(const char16_t* name, const IID& iid, const char16_t* help,
                                   const MethodInfo (&methods)[N]) {
    return {TKIND_DISPATCH, name, iid, help, kDualFlags, methods, static_cast<WORD>(N)};
}

constexpr TypeInfoDescription CoClass(const char16_t* name, const CLSID& clsid, const char16_t* help,
                                      const char16_t* const (&interfaces)[1]) {
    return {TKIND_COCLASS, name, clsid, help, TYPEFLAG_FCANCREATE, nullptr, 0, nullptr, 0, interfaces, 1};
}

constexpr TypeInfoDescription kTypes[] = {
    {TKIND_ENUM, u"tagEnumSSElementType", GUID_NULL, nullptr, 0, nullptr, 0, kElementTypes,
     static_cast<WORD>(std::size(kElementTypes))},
    {TKIND_ALIAS, u"EnumSSElementType", GUID_EnumSSElementType, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0,
     u"tagEnumSSElementType"},
    {TKIND_ENUM, u"tagEnumSSSeekPos", GUID_NULL, nullptr, 0, nullptr, 0, kSeekPositions,
     static_cast<WORD>(std::size(kSeekPositions))},
    {TKIND_ALIAS, u"EnumSSSeekPos", GUID_EnumSSSeekPos, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0,
     u"tagEnumSSSeekPos"},
    Dual(u"ISSFile", IID_ISSFile, u"ISSFile Interface", kFileMethods),
    Dual(u"ISSStorage", IID_ISSStorage, u"ISSStorage Interface", kStorageMethods),
    Dual(u"ISSStream", IID_ISSStream, u"ISSStream Interface", kStreamMethods),
    Dual(u"ISSElementInfo", IID_ISSElementInfo, u"ISSElementInfo Interface", kElementInfoMethods),
    CoClass(u"SSFile", CLSID_SSFile, u"SSFile Class", kFileInterfaces),
    CoClass(u"SSStorage", CLSID_SSStorage, u"SSStorage Class", kStorageInterfaces),
    CoClass(u"SSStream", CLSID_SSStream, u"SSStream Class", kStreamInterfaces),
    CoClass(u"SSElementInfo", CLSID_SSElementInfo, u"SSElementInfo Class", kElementInfoInterfaces),
};

constexpr TypeLibDescription kLibrary{kTypeLibDescriptionFormat,
                                      u"TARVIXLib",
                                      LIBID_TARVIXLib,
                                      kTarvixLibMajorVersion,
                                      kTarvixLibMinorVersion,
                                      0,
                                      u"Tarvix 1.0 Type Library",
                                      kTypes,
                                      static_cast<UINT>(std::size(kTypes))};

}  // namespace

const TypeLibDescription& TarvixTypeLibDescription() noexcept { return kLibrary; }
