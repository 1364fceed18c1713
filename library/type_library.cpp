/*
 * Builds, wholly at compile time, the constant tables that describe the library's automation
 * interfaces, enumerations and creatable classes. Parameter arrays feed method arrays, which name
 * the C++ interface members they describe; Dual and CoClass wrap those arrays and the interface
 * lists into type entries, kTypes gathers these, and kLibrary adds the library's identity.
 * TarvixTypeLibDescription hands out the finished result. Types refer to each other by name as
 * plain text, so the spellings have to agree between tables. DISPIDs are written by hand and are
 * what automation clients call by, so an existing number has to keep its member.
 */
#include "library/type_library.h"

#include <iterator>

#include "library/TARVIXLib_TLB.h"

namespace {

// The flags below describe parameters from the caller's side. Values marked kIn alone have to be
// supplied in the call.
constexpr USHORT kIn = PARAMFLAG_FIN;
// Marks the parameter that automation languages show as the result of the call, the HRESULT being
// kept for errors. It has to be the last parameter and a pointer, so each use below closes its
// array and carries VT_BYREF.
constexpr USHORT kRetval = PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;
// The caller may leave the argument out, and the default stored in the type library is passed
// instead. PARAMFLAG_FHASDEFAULT means something only together with PARAMFLAG_FOPT, so the two are
// kept in one constant and each parameter using it gives a default in its last initializer.
constexpr USHORT kOptionalIn = PARAMFLAG_FIN | PARAMFLAG_FOPT | PARAMFLAG_FHASDEFAULT;

// Shorthand for an ordinary method with parameters. N is deduced from the array, so the count
// cannot differ from the table. C++ has no arrays of length zero, which is why methods without
// parameters, such as Clear or Revert, call DescribeMethod directly with no array.
template <auto Method, std::size_t N>
constexpr MethodInfo Func(const char16_t* name, DISPID id, const char16_t* help, const ParamInfo (&params)[N]) {
    // The member pointer is a template argument, so an entry naming a method that the C++
    // interface does not declare fails to compile. The text name and the DISPID have no such tie
    // and must be kept right by hand.
    return DescribeMethod<Method>(name, id, INVOKE_FUNC, help, params);
}

// ISSFile
constexpr ParamInfo kRootGet[] = {{u"pVal", VT_BYREF | VT_DISPATCH, kRetval, u"ISSStorage"}};
// Leaving out bForceNew passes 0, which is VARIANT_FALSE, so the short form of the call does not
// ask for a new file.
constexpr ParamInfo kFileInitialize[] = {
    {u"bstrFileName", VT_BSTR, kIn},
    {u"bForceNew", VT_BOOL, kOptionalIn, nullptr, {0}},
};
constexpr ParamInfo kFileNameGet[] = {{u"pVal", VT_BYREF | VT_BSTR, kRetval}};
// The times are input, yet passed by reference: a pointer can be null, which a DATE passed by
// value cannot express. The order is creation, access, modification, the same as in
// CStorage::SetElementTimes.
constexpr ParamInfo kSetTimes[] = {
    {u"pCrTime", VT_BYREF | VT_DATE, kIn},
    {u"pAcTime", VT_BYREF | VT_DATE, kIn},
    {u"pMdTime", VT_BYREF | VT_DATE, kIn},
};
constexpr ParamInfo kSwitchToFile[] = {{u"bstrFileName", VT_BSTR, kIn}};
// The answer comes back as a Boolean result, so a script can use the call directly in a condition;
// the HRESULT stays free to report that the question itself could not be answered.
constexpr ParamInfo kIsStorageFile[] = {
    {u"bstrFileName", VT_BSTR, kIn},
    {u"pbResult", VT_BYREF | VT_BOOL, kRetval},
};

// DISPIDs run from 1 to 6 in table order. kFile2Methods picks these entries up by index, so moving
// one here also moves it there, and 7 is already taken by the first member that ISSFile2 adds.
constexpr MethodInfo kFileMethods[] = {
    DescribeMethod<&ISSFile::get_Root>(u"Root", 1, INVOKE_PROPERTYGET, u"property Root", kRootGet),
    Func<&ISSFile::Initialize>(u"Initialize", 2, u"method Initialize", kFileInitialize),
    DescribeMethod<&ISSFile::get_FileName>(u"FileName", 3, INVOKE_PROPERTYGET, u"property FileName", kFileNameGet),
    Func<&ISSFile::SetTimes>(u"SetTimes", 4, u"method SetTimes", kSetTimes),
    Func<&ISSFile::SwitchToFile>(u"SwitchToFile", 5, u"method SwitchToFile: the copy is written whole under a temporary name, then takes the new name", kSwitchToFile),
    Func<&ISSFile::IsStorageFile>(u"IsStorageFile", 6, u"method IsStorageFile", kIsStorageFile),
};

// ISSFile2: ISSFile's members, then its own.
constexpr ParamInfo kOpenReadOnly[] = {{u"bstrFileName", VT_BSTR, kIn}};
constexpr ParamInfo kReadOnlyGet[] = {{u"pVal", VT_BYREF | VT_BOOL, kRetval}};

// The first six entries are copies of ISSFile's, so DISPIDs 1 to 6 mean the same member through
// either interface and a caller holding the newer one loses nothing. The members of its own
// continue at 7 and end at 11; the next free number is 12.
constexpr MethodInfo kFile2Methods[] = {
    kFileMethods[0],
    kFileMethods[1],
    kFileMethods[2],
    kFileMethods[3],
    kFileMethods[4],
    kFileMethods[5],
    Func<&ISSFile2::OpenReadOnly>(u"OpenReadOnly", 7, u"method OpenReadOnly", kOpenReadOnly),
    DescribeMethod<&ISSFile2::get_ReadOnly>(u"ReadOnly", 8, INVOKE_PROPERTYGET, u"property ReadOnly", kReadOnlyGet),
    DescribeMethod<&ISSFile2::BeginChanges>(u"BeginChanges", 9, INVOKE_FUNC,
                                            u"method BeginChanges: the calls until the matching EndChanges are one "
                                            u"change of the file (groups nest)"),
    DescribeMethod<&ISSFile2::EndChanges>(u"EndChanges", 10, INVOKE_FUNC,
                                          u"method EndChanges: the outermost end writes the group with one flush"),
    DescribeMethod<&ISSFile2::AbandonChanges>(u"AbandonChanges", 11, INVOKE_FUNC,
                                              u"method AbandonChanges: drops the group; the file is as before it"),
};
// A seventh entry in kFileMethods stops the build here, as a reminder that the list above is
// written out index by index and does not grow by itself.
static_assert(std::size(kFileMethods) == 6, "ISSFile2 repeats each of ISSFile's members");

// ISSStorage
constexpr ParamInfo kStoragePtrGet[] = {{u"pVal", VT_BYREF | VT_UNKNOWN, kRetval}};
// IStorage is not an automation type and does not derive from IDispatch, so a platform storage
// crosses these interfaces as IUnknown. Initialize and Attach share this array; they differ in
// what they do with the pointer, not in their signature.
constexpr ParamInfo kStorageIn[] = {{u"ipStorage", VT_UNKNOWN, kIn}};
// Hands out the platform pointer itself, as VT_UNKNOWN, unlike the open and create methods below,
// which return a wrapper object.
constexpr ParamInfo kStorageDetach[] = {{u"pipStorage", VT_BYREF | VT_UNKNOWN, kRetval}};
// Shared by the create, open and get methods for storages. The result is an IDispatch pointer
// whose last field names the described interface, so that a client binding early sees the members
// of ISSStorage and not just a plain object.
constexpr ParamInfo kNameToStorage[] = {
    {u"bstrName", VT_BSTR, kIn},
    {u"pipStorage", VT_BYREF | VT_DISPATCH, kRetval, u"ISSStorage"},
};
// The same shape for streams, again shared by three methods. A change to this array changes
// CreateStream, OpenStream and GetStream together.
constexpr ParamInfo kNameToStream[] = {
    {u"bstrName", VT_BSTR, kIn},
    {u"pipStream", VT_BYREF | VT_DISPATCH, kRetval, u"ISSStream"},
};
constexpr ParamInfo kStorageCopyTo[] = {{u"ipDestStg", VT_UNKNOWN, kIn}};
// The destination is a platform storage passed as IUnknown, and the new name is required even when
// it equals the old one. bCopy defaults to 0, so a call with three arguments asks for a move.
constexpr ParamInfo kMoveElementTo[] = {
    {u"bstrSrcName", VT_BSTR, kIn},
    {u"ipDestStg", VT_UNKNOWN, kIn},
    {u"bstrDestName", VT_BSTR, kIn},
    {u"bCopy", VT_BOOL, kOptionalIn, nullptr, {0}},
};
// Used by both ISSStorage and ISSStream; the flags are unsigned 32-bit values, as the DWORD
// parameter of the two Commit wrappers is.
constexpr ParamInfo kCommit[] = {{u"dwFlags", VT_UI4, kIn}};
// The list comes back inside a VARIANT, the form in which scripting clients can receive an array;
// its element layout is therefore not visible in the type information.
constexpr ParamInfo kEnumElements[] = {{u"pvarInfoArray", VT_BYREF | VT_VARIANT, kRetval}};
constexpr ParamInfo kName[] = {{u"bstrName", VT_BSTR, kIn}};
constexpr ParamInfo kRenameElement[] = {{u"bstrOldName", VT_BSTR, kIn}, {u"bstrNewName", VT_BSTR, kIn}};
// The same three nullable times as in kSetTimes, with the element's name in front.
constexpr ParamInfo kSetElementTimes[] = {
    {u"bstrName", VT_BSTR, kIn},
    {u"pCrTime", VT_BYREF | VT_DATE, kIn},
    {u"pAcTime", VT_BYREF | VT_DATE, kIn},
    {u"pMdTime", VT_BYREF | VT_DATE, kIn},
};
// The class identifier travels as text, since a script has no way of passing a GUID structure.
constexpr ParamInfo kSetClass[] = {{u"bstrCLSID", VT_BSTR, kIn}};
// The order is bits, then mask, as in IStorage::SetStateBits, where only the bits selected by the
// mask change: bits 1 with mask 3 sets the lowest bit, clears the next and leaves the others.
// Swapping the two entries would still compile, as both are VT_UI4.
constexpr ParamInfo kSetStateBits[] = {{u"dwBits", VT_UI4, kIn}, {u"dwMask", VT_UI4, kIn}};
// Serves Stat of both the storage and the stream interface, and names ISSElementInfo as the type
// of the object returned.
constexpr ParamInfo kStat[] = {{u"pipElementInfo", VT_BYREF | VT_DISPATCH, kRetval, u"ISSElementInfo"}};
constexpr ParamInfo kIsElement[] = {{u"bstrName", VT_BSTR, kIn}, {u"pbExists", VT_BYREF | VT_BOOL, kRetval}};
// The optional default stands before the result and still counts as the last argument the caller
// sees, because a retval parameter is not part of the argument list in automation languages. The
// default's initializer is positional: integers come first, doubles second, strings third, so a
// string has to fill the two places before it.
constexpr ParamInfo kNamedReadString[] = {
    {u"bstrStreamName", VT_BSTR, kIn},
    {u"bstrDefaultValue", VT_BSTR, kOptionalIn, nullptr, {0, 0.0, u""}},
    {u"pbstrResult", VT_BYREF | VT_BSTR, kRetval},
};
// A VT_R8 default is taken from the second place of the initializer, which is why the integer
// place is filled as well.
constexpr ParamInfo kNamedReadDouble[] = {
    {u"bstrStreamName", VT_BSTR, kIn},
    {u"dDefaultValue", VT_R8, kOptionalIn, nullptr, {0, 0.0}},
    {u"pdResult", VT_BYREF | VT_R8, kRetval},
};
constexpr ParamInfo kNamedReadLong[] = {
    {u"bstrStreamName", VT_BSTR, kIn},
    {u"lDefaultValue", VT_I4, kOptionalIn, nullptr, {0}},
    {u"plResult", VT_BYREF | VT_I4, kRetval},
};
// A Boolean default uses the integer place; 0 is VARIANT_FALSE, and true would have to be -1, the
// value of VARIANT_TRUE.
constexpr ParamInfo kNamedReadBool[] = {
    {u"bstrStreamName", VT_BSTR, kIn},
    {u"bDefaultValue", VT_BOOL, kOptionalIn, nullptr, {0}},
    {u"pbResult", VT_BYREF | VT_BOOL, kRetval},
};
// None of the write methods has an optional argument: a value left out by mistake is refused at
// the call and does not silently store a default.
constexpr ParamInfo kNamedWriteString[] = {{u"bstrStreamName", VT_BSTR, kIn}, {u"bstrValue", VT_BSTR, kIn}};
constexpr ParamInfo kNamedWriteDouble[] = {{u"bstrStreamName", VT_BSTR, kIn}, {u"dValue", VT_R8, kIn}};
constexpr ParamInfo kNamedWriteLong[] = {{u"bstrStreamName", VT_BSTR, kIn}, {u"lValue", VT_I4, kIn}};
constexpr ParamInfo kNamedWriteBool[] = {{u"bstrStreamName", VT_BSTR, kIn}, {u"bValue", VT_BOOL, kIn}};
// Here the default is a required argument, unlike in the other named reads: no fallback value is
// recorded in the type library for a VARIANT, so a caller has to say what it wants back when
// nothing can be read.
constexpr ParamInfo kNamedReadVariant[] = {
    {u"bstrStreamName", VT_BSTR, kIn},
    {u"varDefaultValue", VT_VARIANT, kIn},
    {u"pvarResult", VT_BYREF | VT_VARIANT, kRetval},
};
constexpr ParamInfo kNamedWriteVariant[] = {{u"bstrStreamName", VT_BSTR, kIn}, {u"varValue", VT_VARIANT, kIn}};

// DISPIDs run without a gap from 1 to 33, and a further member would take 34. The two VARIANT
// methods follow Revert at the end, apart from the other typed reads and writes, so the order is
// by number and not by subject. The long help text marks the methods that change the file's
// contents; reads, Commit and Revert carry only their name.
constexpr MethodInfo kStorageMethods[] = {
    DescribeMethod<&ISSStorage::get_StoragePtr>(u"StoragePtr", 1, INVOKE_PROPERTYGET, u"property StoragePtr",
                                                kStoragePtrGet),
    Func<&ISSStorage::Initialize>(u"Initialize", 2, u"method Initialize", kStorageIn),
    Func<&ISSStorage::Attach>(u"Attach", 3, u"method Attach", kStorageIn),
    Func<&ISSStorage::Detach>(u"Detach", 4, u"method Detach", kStorageDetach),
    Func<&ISSStorage::CreateStorage>(u"CreateStorage", 5, u"method CreateStorage: one change of the file, made whole or not at all; on a storage of another implementation what was done before a failure stays", kNameToStorage),
    Func<&ISSStorage::CreateStream>(u"CreateStream", 6, u"method CreateStream: one change of the file, made whole or not at all; on a storage of another implementation what was done before a failure stays", kNameToStream),
    Func<&ISSStorage::OpenStorage>(u"OpenStorage", 7, u"method OpenStorage", kNameToStorage),
    Func<&ISSStorage::OpenStream>(u"OpenStream", 8, u"method OpenStream", kNameToStream),
    Func<&ISSStorage::GetStorage>(u"GetStorage", 9, u"method GetStorage: one change of the file, made whole or not at all; on a storage of another implementation what was done before a failure stays", kNameToStorage),
    Func<&ISSStorage::GetStream>(u"GetStream", 10, u"method GetStream: one change of the file, made whole or not at all; on a storage of another implementation what was done before a failure stays", kNameToStream),
    Func<&ISSStorage::CopyTo>(u"CopyTo", 11, u"method CopyTo: one change of the file, made whole or not at all; on a storage of another implementation what was done before a failure stays", kStorageCopyTo),
    Func<&ISSStorage::MoveElementTo>(u"MoveElementTo", 12, u"method MoveElementTo: one change of the file, made whole or not at all; on a storage of another implementation what was done before a failure stays", kMoveElementTo),
    Func<&ISSStorage::Commit>(u"Commit", 13, u"method Commit", kCommit),
    Func<&ISSStorage::EnumElements>(u"EnumElements", 14, u"method EnumElements", kEnumElements),
    Func<&ISSStorage::DestroyElement>(u"DestroyElement", 15, u"method DestroyElement: one change of the file, made whole or not at all; on a storage of another implementation what was done before a failure stays", kName),
    Func<&ISSStorage::RenameElement>(u"RenameElement", 16, u"method RenameElement: one change of the file, made whole or not at all; on a storage of another implementation what was done before a failure stays", kRenameElement),
    Func<&ISSStorage::SetElementTimes>(u"SetElementTimes", 17, u"method SetElementTimes: one change of the file, made whole or not at all; on a storage of another implementation what was done before a failure stays", kSetElementTimes),
    Func<&ISSStorage::SetClass>(u"SetClass", 18, u"method SetClass: one change of the file, made whole or not at all; on a storage of another implementation what was done before a failure stays", kSetClass),
    Func<&ISSStorage::SetStateBits>(u"SetStateBits", 19, u"method SetStateBits: one change of the file, made whole or not at all; on a storage of another implementation what was done before a failure stays", kSetStateBits),
    Func<&ISSStorage::Stat>(u"Stat", 20, u"method Stat", kStat),
    DescribeMethod<&ISSStorage::Clear>(u"Clear", 21, INVOKE_FUNC, u"method Clear: one change of the file, made whole or not at all; on a storage of another implementation what was done before a failure stays"),
    Func<&ISSStorage::IsElement>(u"IsElement", 22, u"method IsElement", kIsElement),
    Func<&ISSStorage::ReadString>(u"ReadString", 23, u"method ReadString", kNamedReadString),
    Func<&ISSStorage::ReadDouble>(u"ReadDouble", 24, u"method ReadDouble", kNamedReadDouble),
    Func<&ISSStorage::ReadLong>(u"ReadLong", 25, u"method ReadLong", kNamedReadLong),
    Func<&ISSStorage::ReadBool>(u"ReadBool", 26, u"method ReadBool", kNamedReadBool),
    Func<&ISSStorage::WriteString>(u"WriteString", 27, u"method WriteString: one change of the file, made whole or not at all; on a storage of another implementation what was done before a failure stays", kNamedWriteString),
    Func<&ISSStorage::WriteDouble>(u"WriteDouble", 28, u"method WriteDouble: one change of the file, made whole or not at all; on a storage of another implementation what was done before a failure stays", kNamedWriteDouble),
    Func<&ISSStorage::WriteLong>(u"WriteLong", 29, u"method WriteLong: one change of the file, made whole or not at all; on a storage of another implementation what was done before a failure stays", kNamedWriteLong),
    Func<&ISSStorage::WriteBool>(u"WriteBool", 30, u"method WriteBool: one change of the file, made whole or not at all; on a storage of another implementation what was done before a failure stays", kNamedWriteBool),
    DescribeMethod<&ISSStorage::Revert>(u"Revert", 31, INVOKE_FUNC, u"method Revert"),
    Func<&ISSStorage::ReadVariant>(u"ReadVariant", 32, u"method ReadVariant", kNamedReadVariant),
    Func<&ISSStorage::WriteVariant>(u"WriteVariant", 33, u"method WriteVariant: one change of the file, made whole or not at all; on a storage of another implementation what was done before a failure stays", kNamedWriteVariant),
};

// ISSStream
constexpr ParamInfo kStreamPtrGet[] = {{u"pVal", VT_BYREF | VT_UNKNOWN, kRetval}};
// The stream counterpart of kStorageIn: a platform IStream offered as IUnknown, for Initialize and
// Attach.
constexpr ParamInfo kStreamIn[] = {{u"ipStream", VT_UNKNOWN, kIn}};
constexpr ParamInfo kStreamDetach[] = {{u"pipStream", VT_BYREF | VT_UNKNOWN, kRetval}};
// The clone is returned as a wrapper object with the ISSStream members, not as a platform pointer
// as Detach gives.
constexpr ParamInfo kClone[] = {{u"pipStream", VT_BYREF | VT_DISPATCH, kRetval, u"ISSStream"}};
// The byte count is a signed 32-bit value, the width CStream::CopyTo takes before it widens the
// count, and the number of bytes written is the result of the call.
constexpr ParamInfo kStreamCopyTo[] = {
    {u"ipStream", VT_UNKNOWN, kIn},
    {u"lNumBytes", VT_I4, kIn},
    {u"plBytesWritten", VT_BYREF | VT_I4, kRetval},
};
constexpr ParamInfo kSetSize[] = {{u"lNewSize", VT_I4, kIn}};
// SeekPos is a plain VT_I4 with the enumeration attached by name, so clients can offer the
// constants while any integer still fits the call. Left out, it is eskpBeginning, so Seek(10)
// counts from the start of the stream.
constexpr ParamInfo kSeek[] = {
    {u"lOffset", VT_I4, kIn},
    {u"SeekPos", VT_I4, kOptionalIn, u"EnumSSSeekPos", {eskpBeginning}},
    {u"plResult", VT_BYREF | VT_I4, kRetval},
};
// Bytes pass in and out inside a VARIANT, and the length to read is asked for separately. Write
// takes no length, so the amount has to follow from the value passed.
constexpr ParamInfo kRead[] = {{u"lNumBytes", VT_I4, kIn}, {u"pvarByteArray", VT_BYREF | VT_VARIANT, kRetval}};
constexpr ParamInfo kWrite[] = {{u"varByteArray", VT_VARIANT, kIn}};
// Shared by LockRegion and UnlockRegion, because the platform expects a region to be released with
// the same offset, count and lock type with which it was locked.
constexpr ParamInfo kRegion[] = {{u"lOffset", VT_I4, kIn}, {u"lCount", VT_I4, kIn}, {u"dwLockType", VT_UI4, kIn}};
// From here to kWriteVariant the arrays repeat the named ones of ISSStorage without the stream
// name, since an ISSStream already stands for one stream. Defaults and types match, so a read
// behaves alike for a caller whichever interface it goes through; change the two sets together.
constexpr ParamInfo kReadString[] = {
    {u"bstrDefaultValue", VT_BSTR, kOptionalIn, nullptr, {0, 0.0, u""}},
    {u"pbstrResult", VT_BYREF | VT_BSTR, kRetval},
};
constexpr ParamInfo kReadDouble[] = {
    {u"dDefaultValue", VT_R8, kOptionalIn, nullptr, {0, 0.0}},
    {u"pdResult", VT_BYREF | VT_R8, kRetval},
};
constexpr ParamInfo kReadLong[] = {
    {u"lDefaultValue", VT_I4, kOptionalIn, nullptr, {0}},
    {u"plResult", VT_BYREF | VT_I4, kRetval},
};
constexpr ParamInfo kReadBool[] = {
    {u"bDefaultValue", VT_BOOL, kOptionalIn, nullptr, {0}},
    {u"pbResult", VT_BYREF | VT_BOOL, kRetval},
};
constexpr ParamInfo kWriteString[] = {{u"bstrValue", VT_BSTR, kIn}};
constexpr ParamInfo kWriteDouble[] = {{u"dValue", VT_R8, kIn}};
constexpr ParamInfo kWriteLong[] = {{u"lValue", VT_I4, kIn}};
constexpr ParamInfo kWriteBool[] = {{u"bValue", VT_BOOL, kIn}};
// As with the storage method, the fallback VARIANT has to be given in the call.
constexpr ParamInfo kReadVariant[] = {
    {u"varDefaultValue", VT_VARIANT, kIn},
    {u"pvarResult", VT_BYREF | VT_VARIANT, kRetval},
};
constexpr ParamInfo kWriteVariant[] = {{u"varValue", VT_VARIANT, kIn}};

// DISPIDs 1 to 26 belong to this interface alone: Revert is 14 here but 31 in ISSStorage, and
// ReadString is 17 here but 23 there. A number must therefore not be carried over from one table
// to another because the names agree. kStat and kCommit are borrowed from the storage section
// above.
constexpr MethodInfo kStreamMethods[] = {
    DescribeMethod<&ISSStream::get_StreamPtr>(u"StreamPtr", 1, INVOKE_PROPERTYGET, u"property StreamPtr",
                                              kStreamPtrGet),
    Func<&ISSStream::Initialize>(u"Initialize", 2, u"method Initialize", kStreamIn),
    Func<&ISSStream::Attach>(u"Attach", 3, u"method Attach", kStreamIn),
    Func<&ISSStream::Detach>(u"Detach", 4, u"method Detach", kStreamDetach),
    DescribeMethod<&ISSStream::CreateMemoryStream>(u"CreateMemoryStream", 5, INVOKE_FUNC,
                                                   u"method CreateMemoryStream"),
    Func<&ISSStream::Stat>(u"Stat", 6, u"method Stat", kStat),
    Func<&ISSStream::Clone>(u"Clone", 7, u"method Clone", kClone),
    Func<&ISSStream::CopyTo>(u"CopyTo", 8, u"method CopyTo: one change of the file, made whole or not at all, the position kept on failure; on a memory stream or one of another implementation what was written before a failure stays", kStreamCopyTo),
    Func<&ISSStream::SetSize>(u"SetSize", 9, u"method SetSize: one change of the file, made whole or not at all, the position kept on failure; on a memory stream or one of another implementation what was written before a failure stays", kSetSize),
    Func<&ISSStream::Seek>(u"Seek", 10, u"method Seek", kSeek),
    Func<&ISSStream::Read>(u"Read", 11, u"method Read", kRead),
    Func<&ISSStream::Write>(u"Write", 12, u"method Write: one change of the file, made whole or not at all, the position kept on failure; on a memory stream or one of another implementation what was written before a failure stays", kWrite),
    Func<&ISSStream::Commit>(u"Commit", 13, u"method Commit", kCommit),
    DescribeMethod<&ISSStream::Revert>(u"Revert", 14, INVOKE_FUNC, u"method Revert"),
    Func<&ISSStream::LockRegion>(u"LockRegion", 15, u"method LockRegion", kRegion),
    Func<&ISSStream::UnlockRegion>(u"UnlockRegion", 16, u"method UnlockRegion", kRegion),
    Func<&ISSStream::ReadString>(u"ReadString", 17, u"method ReadString", kReadString),
    Func<&ISSStream::ReadDouble>(u"ReadDouble", 18, u"method ReadDouble", kReadDouble),
    Func<&ISSStream::ReadLong>(u"ReadLong", 19, u"method ReadLong", kReadLong),
    Func<&ISSStream::ReadBool>(u"ReadBool", 20, u"method ReadBool", kReadBool),
    Func<&ISSStream::WriteString>(u"WriteString", 21, u"method WriteString: one change of the file, made whole or not at all, the position kept on failure; on a memory stream or one of another implementation what was written before a failure stays", kWriteString),
    Func<&ISSStream::WriteDouble>(u"WriteDouble", 22, u"method WriteDouble: one change of the file, made whole or not at all, the position kept on failure; on a memory stream or one of another implementation what was written before a failure stays", kWriteDouble),
    Func<&ISSStream::WriteLong>(u"WriteLong", 23, u"method WriteLong: one change of the file, made whole or not at all, the position kept on failure; on a memory stream or one of another implementation what was written before a failure stays", kWriteLong),
    Func<&ISSStream::WriteBool>(u"WriteBool", 24, u"method WriteBool: one change of the file, made whole or not at all, the position kept on failure; on a memory stream or one of another implementation what was written before a failure stays", kWriteBool),
    Func<&ISSStream::ReadVariant>(u"ReadVariant", 25, u"method ReadVariant", kReadVariant),
    Func<&ISSStream::WriteVariant>(u"WriteVariant", 26, u"method WriteVariant: one change of the file, made whole or not at all, the position kept on failure; on a memory stream or one of another implementation what was written before a failure stays", kWriteVariant),
};

// ISSElementInfo: a get and a put per property.
constexpr ParamInfo kBstrGet[] = {{u"pVal", VT_BYREF | VT_BSTR, kRetval}};
// A property put takes its new value by value as the only parameter, while the matching get
// returns it through a pointer. The get and put arrays below come in such pairs, one pair per
// value type.
constexpr ParamInfo kBstrPut[] = {{u"newVal", VT_BSTR, kIn}};
// The enumeration is attached to both directions, so the named constants are offered when Type is
// read and when it is assigned; on the wire it stays a 32-bit integer.
constexpr ParamInfo kTypeGet[] = {{u"pVal", VT_BYREF | VT_I4, kRetval, u"EnumSSElementType"}};
constexpr ParamInfo kTypePut[] = {{u"newVal", VT_I4, kIn, u"EnumSSElementType"}};
// This get array also serves the numeric properties of ISSPropertySet and ISSFileLayout further
// down, so it cannot be adapted to one property alone.
constexpr ParamInfo kLongGet[] = {{u"pVal", VT_BYREF | VT_I4, kRetval}};
constexpr ParamInfo kLongPut[] = {{u"newVal", VT_I4, kIn}};
constexpr ParamInfo kDateGet[] = {{u"pVal", VT_BYREF | VT_DATE, kRetval}};
constexpr ParamInfo kDatePut[] = {{u"newVal", VT_DATE, kIn}};
// Unsigned, to hold the platform's DWORD fields: a value with the top bit set, such as 0x80000000,
// would appear negative as VT_I4.
constexpr ParamInfo kUlongGet[] = {{u"pVal", VT_BYREF | VT_UI4, kRetval}};
constexpr ParamInfo kUlongPut[] = {{u"newVal", VT_UI4, kIn}};

// Each property takes two entries with the same name and the same DISPID, told apart only by the
// invoke kind; this is how automation recognizes one property that can be read and assigned. The
// 20 entries therefore use only the numbers 1 to 10. Giving a put its own number would split the
// property in two for late-bound callers.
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

// ISSPropertySet; the help strings carry the VARIANT table of its values.
constexpr ParamInfo kSetOpen[] = {
    {u"ipStorage", VT_UNKNOWN, kIn},
    {u"bstrSet", VT_BSTR, kIn},
    {u"bCreate", VT_BOOL, kOptionalIn, nullptr, {0}},
};
// One array for the properties whose value has no fixed automation type, mostly tables returned as
// arrays; ISSFileLayout uses it as well.
constexpr ParamInfo kVariantGet[] = {{u"pVal", VT_BYREF | VT_VARIANT, kRetval}};
// The key is a VARIANT, so one parameter can take keys of different types. The arrays for
// GetValue, GetType, SetValue and Remove begin with the same parameter, so a key that works in one
// call has the same form in the others.
constexpr ParamInfo kKeyExists[] = {{u"varKey", VT_VARIANT, kIn}, {u"pbExists", VT_BYREF | VT_BOOL, kRetval}};
constexpr ParamInfo kKeyValue[] = {{u"varKey", VT_VARIANT, kIn}, {u"pvarValue", VT_BYREF | VT_VARIANT, kRetval}};
// The stored type is returned as a number of its own because the VARIANT from GetValue does not
// always show it: by the table in the help text LPSTR, LPWSTR and BSTR all arrive as BSTR.
constexpr ParamInfo kKeyType[] = {{u"varKey", VT_VARIANT, kIn}, {u"plType", VT_BYREF | VT_I4, kRetval}};
// Without lType the call passes 0, which names no type to store as; the order of fallbacks in the
// help text of SetValue then decides. Existing text values, for example, keep their stored type
// when a caller sets them with two arguments.
constexpr ParamInfo kKeySet[] = {
    {u"varKey", VT_VARIANT, kIn},
    {u"varValue", VT_VARIANT, kIn},
    {u"lType", VT_I4, kOptionalIn, nullptr, {0}},
};
constexpr ParamInfo kKey[] = {{u"varKey", VT_VARIANT, kIn}};
// Absence of the set is an ordinary answer here, given as false through the result, and so needs
// no error handling in the caller.
constexpr ParamInfo kSetOpenFile[] = {
    {u"bstrFileName", VT_BSTR, kIn},
    {u"bstrSet", VT_BSTR, kIn},
    {u"pbFound", VT_BYREF | VT_BOOL, kRetval},
};

// The properties have get entries only, so clients cannot assign them; changes go through SetValue
// and Remove. Open or OpenFile comes first, as they choose the set that the other members speak
// about. Adjacent string literals are joined into one help text, so a piece that continues on the
// next line has to keep its closing space.
constexpr MethodInfo kPropertySetMethods[] = {
    Func<&ISSPropertySet::Open>(u"Open", 1,
                                u"method Open: the property-set stream bstrSet (its name, the leading \\005 optional, "
                                u"or its braced format identifier) of the storage ipStorage; with bCreate a missing "
                                u"set opens empty and the first SetValue creates it",
                                kSetOpen),
    DescribeMethod<&ISSPropertySet::get_StreamName>(u"StreamName", 2, INVOKE_PROPERTYGET, u"property StreamName",
                                                    kBstrGet),
    DescribeMethod<&ISSPropertySet::get_FormatId>(u"FormatId", 3, INVOKE_PROPERTYGET,
                                                  u"property FormatId: the braced format identifier", kBstrGet),
    DescribeMethod<&ISSPropertySet::get_CodePage>(u"CodePage", 4, INVOKE_PROPERTYGET,
                                                  u"property CodePage of the first section", kLongGet),
    DescribeMethod<&ISSPropertySet::get_Damage>(u"Damage", 5, INVOKE_PROPERTYGET,
                                                u"property Damage: what is wrong with the stored bytes, one line "
                                                u"each; empty when nothing",
                                                kBstrGet),
    DescribeMethod<&ISSPropertySet::get_Count>(u"Count", 6, INVOKE_PROPERTYGET, u"property Count", kLongGet),
    DescribeMethod<&ISSPropertySet::get_Properties>(
        u"Properties", 7, INVOKE_PROPERTYGET,
        u"property Properties: a two-dimensional array, a row per property of section, id, name, stored VARTYPE "
        u"and value",
        kVariantGet),
    Func<&ISSPropertySet::Exists>(u"Exists", 8, u"method Exists", kKeyExists),
    Func<&ISSPropertySet::GetValue>(
        u"GetValue", 9,
        u"method GetValue: the value as a VARIANT. I1 I2 I4 I8 UI1 UI2 UI4 UI8 INT UINT R4 R8 CY DATE BOOL ERROR as "
        u"themselves; LPSTR LPWSTR BSTR as BSTR; FILETIME as DATE in UTC (a duration, EditTime, as R8 seconds); "
        u"CLSID as its braced text; BLOB as a VT_UI1 array; CF as a VT_UI1 array of its format tag and data; "
        u"VECTOR and ARRAY as arrays of VARIANT; EMPTY and NULL as themselves; other types as their stored bytes",
        kKeyValue),
    Func<&ISSPropertySet::GetType>(u"GetType", 10, u"method GetType: the stored VARTYPE", kKeyType),
    Func<&ISSPropertySet::SetValue>(
        u"SetValue", 11,
        u"method SetValue: stores varValue by the table of GetValue read backwards, as lType or else the stored "
        u"type, the well-known type, or BSTR as LPSTR, DATE as FILETIME, a byte array as BLOB, another array as a "
        u"VECTOR of VARIANT; one durable change",
        kKeySet),
    Func<&ISSPropertySet::Remove>(u"Remove", 12, u"method Remove: one durable change", kKey),
    Func<&ISSPropertySet::OpenFile>(u"OpenFile", 13,
                                    u"method OpenFile: reads the set bstrSet of the file bstrFileName, opened for "
                                    u"reading only and closed again; false when the file has no such set",
                                    kSetOpenFile),
};

// ISSFileLayout; the help strings give each list's columns.
constexpr ParamInfo kLayoutOpen[] = {{u"ipFile", VT_UNKNOWN, kIn}};
// Takes a path, whereas Open takes the object of a file that is already open; both lead to the
// same set of properties.
constexpr ParamInfo kLayoutOpenFile[] = {{u"bstrFileName", VT_BSTR, kIn}};
constexpr ParamInfo kBoolGet[] = {{u"pVal", VT_BYREF | VT_BOOL, kRetval}};
// The entry is given by number. FindEntry returns such a number for a path, so the usual order is
// FindEntry first, then ElementRuns or Entry with its result.
constexpr ParamInfo kElementRuns[] = {{u"lEntry", VT_I4, kIn}, {u"pvarRuns", VT_BYREF | VT_VARIANT, kRetval}};
// The path is a VARIANT because it may be text or an array of names; the array form can express a
// name that itself contains the separator. The result is signed so that -1 can stand for no match.
constexpr ParamInfo kFindEntry[] = {{u"varPath", VT_VARIANT, kIn}, {u"plEntry", VT_BYREF | VT_I4, kRetval}};
constexpr ParamInfo kEntryRow[] = {{u"lEntry", VT_I4, kIn}, {u"pvarRow", VT_BYREF | VT_VARIANT, kRetval}};

// Apart from the two opening methods the interface only reports, so there is no put entry.
// FileSize goes through kVariantGet while the other single numbers use VT_I4, because a file can
// be longer than 2147483647 bytes. The lists are arrays in a VARIANT and their columns are known
// to a client only from the help text, so that text has to change together with the columns.
constexpr MethodInfo kFileLayoutMethods[] = {
    Func<&ISSFileLayout::Open>(u"Open", 1,
                               u"method Open: reads the file an SSFile has open, as its last durable change left it",
                               kLayoutOpen),
    Func<&ISSFileLayout::OpenFile>(u"OpenFile", 2,
                                   u"method OpenFile: reads the file bstrFileName without a lock, writing nothing",
                                   kLayoutOpenFile),
    DescribeMethod<&ISSFileLayout::get_FileName>(u"FileName", 3, INVOKE_PROPERTYGET, u"property FileName", kBstrGet),
    DescribeMethod<&ISSFileLayout::get_Readable>(
        u"Readable", 4, INVOKE_PROPERTYGET,
        u"property Readable: the header was decoded and the tables read (else only Findings says anything)", kBoolGet),
    DescribeMethod<&ISSFileLayout::get_FileSize>(u"FileSize", 5, INVOKE_PROPERTYGET,
                                                 u"property FileSize: bytes, as VT_I8", kVariantGet),
    DescribeMethod<&ISSFileLayout::get_MajorVersion>(u"MajorVersion", 6, INVOKE_PROPERTYGET,
                                                     u"property MajorVersion: 3 or 4", kLongGet),
    DescribeMethod<&ISSFileLayout::get_SectorSize>(u"SectorSize", 7, INVOKE_PROPERTYGET, u"property SectorSize",
                                                   kLongGet),
    DescribeMethod<&ISSFileLayout::get_DamageCount>(u"DamageCount", 8, INVOKE_PROPERTYGET,
                                                    u"property DamageCount: findings of damage", kLongGet),
    DescribeMethod<&ISSFileLayout::get_DeviationCount>(u"DeviationCount", 9, INVOKE_PROPERTYGET,
                                                       u"property DeviationCount: findings of deviation", kLongGet),
    DescribeMethod<&ISSFileLayout::get_Findings>(
        u"Findings", 10, INVOKE_PROPERTYGET,
        u"property Findings: rows of severity, kind, offset, entry, entry name, message, text", kVariantGet),
    DescribeMethod<&ISSFileLayout::get_OwnerTotals>(u"OwnerTotals", 11, INVOKE_PROPERTYGET,
                                                    u"property OwnerTotals: rows of owner, sectors, bytes",
                                                    kVariantGet),
    DescribeMethod<&ISSFileLayout::get_SectorRuns>(
        u"SectorRuns", 12, INVOKE_PROPERTYGET,
        u"property SectorRuns: rows of owner, entry, first sector, count, offset, bytes", kVariantGet),
    DescribeMethod<&ISSFileLayout::get_MiniRuns>(
        u"MiniRuns", 13, INVOKE_PROPERTYGET,
        u"property MiniRuns: rows of owner, entry, first mini sector, count, offset, bytes", kVariantGet),
    DescribeMethod<&ISSFileLayout::get_Entries>(
        u"Entries", 14, INVOKE_PROPERTYGET,
        u"property Entries: rows of entry, name, type, parent, reached, size, start, in mini stream, sectors, "
        u"slack offset, slack bytes, CLSID, state bits, creation time, modification time",
        kVariantGet),
    DescribeMethod<&ISSFileLayout::get_UnusedEntries>(
        u"UnusedEntries", 15, INVOKE_PROPERTYGET,
        u"property UnusedEntries: rows of entry, name, start, size, remains", kVariantGet),
    Func<&ISSFileLayout::ElementRuns>(
        u"ElementRuns", 16, u"method ElementRuns: rows of in mini sectors, first, count, offset, bytes",
        kElementRuns),
    Func<&ISSFileLayout::FindEntry>(
        u"FindEntry", 17,
        u"method FindEntry: the entry of a path (\"/\"-separated text or an array of names), -1 when none",
        kFindEntry),
    Func<&ISSFileLayout::Entry>(u"Entry", 18, u"method Entry: the row of Entries for one entry", kEntryRow),
};

// The values come from the constants of the C++ header, not from repeated numbers, so clients of
// the type library and C++ callers cannot see different values under one name.
constexpr EnumMemberInfo kElementTypes[] = {
    {u"eetUnknown", eetUnknown}, {u"eetStorage", eetStorage},   {u"eetStream", eetStream},
    {u"eetLockBytes", eetLockBytes}, {u"eetProperty", eetProperty},
};
// eskpBeginning is also the recorded default of Seek in kSeek, so its value reaches clients that
// never name the enumeration.
constexpr EnumMemberInfo kSeekPositions[] = {
    {u"eskpBeginning", eskpBeginning},
    {u"eskpCurrent", eskpCurrent},
    {u"eskpEnd", eskpEnd},
};

// The only class with two interfaces. Both are listed so that callers written for ISSFile still
// find it beside ISSFile2. The strings in these lists have to match the names given to Dual in
// kTypes.
constexpr const char16_t* kFileInterfaces[] = {u"ISSFile2", u"ISSFile"};
constexpr const char16_t* kStorageInterfaces[] = {u"ISSStorage"};
constexpr const char16_t* kStreamInterfaces[] = {u"ISSStream"};
constexpr const char16_t* kElementInfoInterfaces[] = {u"ISSElementInfo"};
constexpr const char16_t* kPropertySetInterfaces[] = {u"ISSPropertySet"};
constexpr const char16_t* kFileLayoutInterfaces[] = {u"ISSFileLayout"};

// TYPEFLAG_FDUAL offers each method through the vtable and through IDispatch.
// TYPEFLAG_FOLEAUTOMATION promises that only automation-compatible types occur in the signatures,
// which the standard marshaling relies on; a parameter of another type, such as a raw IStorage
// pointer, would break that promise.
constexpr WORD kDualFlags = TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE;

// Describes an interface from its method table. The array is taken by reference so that its length
// is deduced; passed as a pointer, the count would have to be repeated by hand. The result keeps
// only a pointer to the array, so the table must outlive it, as the constants in this namespace
// do.
template <std::size_t N>
constexpr TypeInfoDescription Dual(const char16_t* name, const IID& iid, const char16_t* help,
                                   const MethodInfo (&methods)[N]) {
    // A dual interface is described as TKIND_DISPATCH, with the flags saying that it has a vtable
    // as well. The remaining fields, for enumeration members, class interfaces and an alias
    // target, are left at their defaults. The cast to WORD loses nothing: the largest table has 33
    // entries.
    return {TKIND_DISPATCH, name, iid, help, kDualFlags, methods, static_cast<WORD>(N)};
}

// Describes a class that clients can create by its CLSID. It has no methods itself, only the
// interfaces listed for it.
template <std::size_t N>
constexpr TypeInfoDescription CoClass(const char16_t* name, const CLSID& clsid, const char16_t* help,
                                      const char16_t* const (&interfaces)[N]) {
    // TYPEFLAG_FCANCREATE is what lets a client offer the class for creation. The two pairs of
    // null and 0 are the empty method and enumeration lists; they have to be written out because
    // the initializer is positional and the interface list comes after them.
    return {TKIND_COCLASS, name, clsid, help, TYPEFLAG_FCANCREATE, nullptr, 0, nullptr, 0, interfaces,
            static_cast<WORD>(N)};
}

// Each enumeration needs two entries, like a C typedef of a tagged enum: the TKIND_ENUM entry
// holds the members under the tag name with no identifier, and the TKIND_ALIAS entry gives it the
// public name and GUID. Parameters refer to the alias, and the alias names its tag in the last
// field. A new interface needs a Dual entry here, and a class to create it a CoClass entry whose
// list names it; a method table left out of this array is not described to anyone.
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
    Dual(u"ISSFile2", IID_ISSFile2, u"ISSFile2 Interface", kFile2Methods),
    Dual(u"ISSStorage", IID_ISSStorage, u"ISSStorage Interface", kStorageMethods),
    Dual(u"ISSStream", IID_ISSStream, u"ISSStream Interface", kStreamMethods),
    Dual(u"ISSElementInfo", IID_ISSElementInfo, u"ISSElementInfo Interface", kElementInfoMethods),
    Dual(u"ISSPropertySet", IID_ISSPropertySet, u"ISSPropertySet Interface", kPropertySetMethods),
    Dual(u"ISSFileLayout", IID_ISSFileLayout, u"ISSFileLayout Interface", kFileLayoutMethods),
    CoClass(u"SSFile", CLSID_SSFile, u"SSFile Class", kFileInterfaces),
    CoClass(u"SSStorage", CLSID_SSStorage, u"SSStorage Class", kStorageInterfaces),
    CoClass(u"SSStream", CLSID_SSStream, u"SSStream Class", kStreamInterfaces),
    CoClass(u"SSElementInfo", CLSID_SSElementInfo, u"SSElementInfo Class", kElementInfoInterfaces),
    CoClass(u"SSPropertySet", CLSID_SSPropertySet, u"SSPropertySet Class", kPropertySetInterfaces),
    CoClass(u"SSFileLayout", CLSID_SSFileLayout, u"SSFileLayout Class", kFileLayoutInterfaces),
};

// Joins the 17 types with the library's name, identifier and version. Clients find a registered
// library by its LIBID together with the version, so these come from the shared header and are not
// written a second time. The count is taken from the array and follows when a type is added.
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

// Returns a reference to a constant with static storage, so the caller frees nothing and may keep
// it for as long as the module is loaded. The tables are compile-time constants, so the call also
// works during the initialization of other static objects and from several threads at once.
const TypeLibDescription& TarvixTypeLibDescription() noexcept { return kLibrary; }
