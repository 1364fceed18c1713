// TARVIXLib: the binary interface of the Tarvix component library, the one
// header that the library implements and its clients (the editor) include.
// Clients never link the library: they create SSFile by its CLSID (or
// ProgID "Tarvix.SSFile.1") through CoCreateInstance, which loads the
// registered libtarvix.so.1, and reach everything else through its methods.
//
// The four interfaces are dual: after IUnknown's three and IDispatch's four
// slots, the methods stand in the order declared here, which is the method
// table; the comment on each gives its DISPID (a property's get and put share
// one). Every method returns an HRESULT; a failure other than an argument
// check also posts error information (IErrorInfo: description, source
// ProgID, interface IID). Strings are BSTR, Booleans VARIANT_BOOL (-1 / 0),
// times automation DATE. An in-string or in-interface stays the caller's; an
// out-string or out-interface belongs to the caller, who frees or releases
// it.
#pragma once

#include "platform/automation/automation.h"

inline constexpr GUID LIBID_TARVIXLib{0xFFDCB070, 0x799B, 0x11D3, {0x86, 0x6E, 0x1E, 0x82, 0x56, 0x00, 0x00, 0x00}};
inline constexpr WORD kTarvixLibMajorVersion = 1;
inline constexpr WORD kTarvixLibMinorVersion = 0;

inline constexpr IID IID_ISSFile{0xFFDCB080, 0x799B, 0x11D3, {0x86, 0x6E, 0x1E, 0x82, 0x56, 0x00, 0x00, 0x00}};
inline constexpr CLSID CLSID_SSFile{0xFFDCB081, 0x799B, 0x11D3, {0x86, 0x6E, 0x1E, 0x82, 0x56, 0x00, 0x00, 0x00}};
// The later members of SSFile (its default interface; ISSFile stays as it was).
inline constexpr IID IID_ISSFile2{0xFFDCB0A0, 0x799B, 0x11D3, {0x86, 0x6E, 0x1E, 0x82, 0x56, 0x00, 0x00, 0x00}};
inline constexpr IID IID_ISSStorage{0xFFDCB082, 0x799B, 0x11D3, {0x86, 0x6E, 0x1E, 0x82, 0x56, 0x00, 0x00, 0x00}};
inline constexpr CLSID CLSID_SSStorage{0xFFDCB083, 0x799B, 0x11D3, {0x86, 0x6E, 0x1E, 0x82, 0x56, 0x00, 0x00, 0x00}};
inline constexpr IID IID_ISSStream{0xFFDCB084, 0x799B, 0x11D3, {0x86, 0x6E, 0x1E, 0x82, 0x56, 0x00, 0x00, 0x00}};
inline constexpr CLSID CLSID_SSStream{0xFFDCB085, 0x799B, 0x11D3, {0x86, 0x6E, 0x1E, 0x82, 0x56, 0x00, 0x00, 0x00}};
inline constexpr IID IID_ISSElementInfo{0xFFDCB089, 0x799B, 0x11D3, {0x86, 0x6E, 0x1E, 0x82, 0x56, 0x00, 0x00, 0x00}};
inline constexpr CLSID CLSID_SSElementInfo{0xFFDCB08A, 0x799B, 0x11D3,
                                           {0x86, 0x6E, 0x1E, 0x82, 0x56, 0x00, 0x00, 0x00}};
inline constexpr IID IID_ISSPropertySet{0xFFDCB0F0, 0x799B, 0x11D3, {0x86, 0x6E, 0x1E, 0x82, 0x56, 0x00, 0x00, 0x00}};
inline constexpr CLSID CLSID_SSPropertySet{0xFFDCB0F1, 0x799B, 0x11D3,
                                           {0x86, 0x6E, 0x1E, 0x82, 0x56, 0x00, 0x00, 0x00}};
inline constexpr IID IID_ISSFileLayout{0xFFDCB0F8, 0x799B, 0x11D3, {0x86, 0x6E, 0x1E, 0x82, 0x56, 0x00, 0x00, 0x00}};
inline constexpr CLSID CLSID_SSFileLayout{0xFFDCB0F9, 0x799B, 0x11D3,
                                          {0x86, 0x6E, 0x1E, 0x82, 0x56, 0x00, 0x00, 0x00}};

// Alias GUIDs of the two enumerations in the type library.
inline constexpr GUID GUID_EnumSSElementType{0x81E2AF11, 0x79A7, 0x11D3,
                                             {0x86, 0x6E, 0x1E, 0x82, 0x56, 0x00, 0x00, 0x00}};
inline constexpr GUID GUID_EnumSSSeekPos{0x282E24A1, 0x79AE, 0x11D3, {0x86, 0x6E, 0x1E, 0x82, 0x56, 0x00, 0x00, 0x00}};

enum tagEnumSSElementType : LONG {
    eetUnknown = 0,
    eetStorage = 1,
    eetStream = 2,
    eetLockBytes = 3,
    eetProperty = 4,
};
using EnumSSElementType = tagEnumSSElementType;

enum tagEnumSSSeekPos : LONG {
    eskpBeginning = 0,
    eskpCurrent = 1,
    eskpEnd = 2,
};
using EnumSSSeekPos = tagEnumSSSeekPos;

struct ISSStorage;
struct ISSStream;
struct ISSElementInfo;

// One compound file, opened read-write and exclusively by Initialize.
struct ISSFile : IDispatch {
    virtual HRESULT get_Root(ISSStorage** pVal) = 0;                                       // 1
    // bForceNew is optional for automation clients (default false).
    virtual HRESULT Initialize(BSTR bstrFileName, VARIANT_BOOL bForceNew) = 0;            // 2
    virtual HRESULT get_FileName(BSTR* pVal) = 0;                                          // 3
    // Each pointer may be null: that time is left unchanged.
    virtual HRESULT SetTimes(DATE* pCrTime, DATE* pAcTime, DATE* pMdTime) = 0;            // 4
    virtual HRESULT SwitchToFile(BSTR bstrFileName) = 0;                                   // 5
    virtual HRESULT IsStorageFile(BSTR bstrFileName, VARIANT_BOOL* pbResult) = 0;          // 6
};

// ISSFile's members, then those added later (DISPIDs from 7 on). SSFile's
// default interface: late-bound clients see every member by name.
struct ISSFile2 : ISSFile {
    // Opens an existing compound file for reading, shared with other
    // readers and refused to writers while open; never creates, never
    // writes. On such a file every member that would change it fails at once
    // with STG_E_ACCESSDENIED and the description "The file is open
    // read-only.", and every member that only reads works as on a
    // read-write open. SwitchToFile continues in a read-write, exclusive
    // copy and lets go of the original. A failure leaves the object's file
    // as it was.
    virtual HRESULT OpenReadOnly(BSTR bstrFileName) = 0;                                   // 7
    // VARIANT_TRUE while the file is open read-only.
    virtual HRESULT get_ReadOnly(VARIANT_BOOL* pVal) = 0;                                  // 8
    // Groups of changes: every changing call of the library is one change of
    // the file on its own; between BeginChanges and the EndChanges that
    // matches it, every call on the file and on the objects below it joins
    // one change, which reaches the disk with one flush at the outermost
    // end. Groups nest by count. Without a file each fails as Root does.
    //
    // Opens a group (or one level deeper).
    virtual HRESULT BeginChanges() = 0;                                                    // 9
    // Ends one level; the outermost end writes the group with one flush.
    // E_ABORT when the group was abandoned or a call inside it failed (the
    // file is then as before the group); E_UNEXPECTED outside a group; the
    // flush's failure (the file as before the group).
    virtual HRESULT EndChanges() = 0;                                                      // 10
    // Drops the group at any depth: the file, in memory and on disk, is as
    // before the outermost BeginChanges, seek positions back; objects on
    // elements the group made are reverted. The group still needs its
    // EndChanges, which then returns E_ABORT. E_UNEXPECTED outside a group.
    virtual HRESULT AbandonChanges() = 0;                                                  // 11
};

// One open storage of a compound file.
struct ISSStorage : IDispatch {
    virtual HRESULT get_StoragePtr(IUnknown** pVal) = 0;                                   // 1
    virtual HRESULT Initialize(IUnknown* ipStorage) = 0;                                   // 2
    virtual HRESULT Attach(IUnknown* ipStorage) = 0;                                       // 3
    virtual HRESULT Detach(IUnknown** pipStorage) = 0;                                     // 4
    virtual HRESULT CreateStorage(BSTR bstrName, ISSStorage** pipStorage) = 0;             // 5
    virtual HRESULT CreateStream(BSTR bstrName, ISSStream** pipStream) = 0;                // 6
    virtual HRESULT OpenStorage(BSTR bstrName, ISSStorage** pipStorage) = 0;               // 7
    virtual HRESULT OpenStream(BSTR bstrName, ISSStream** pipStream) = 0;                  // 8
    virtual HRESULT GetStorage(BSTR bstrName, ISSStorage** pipStorage) = 0;                // 9
    virtual HRESULT GetStream(BSTR bstrName, ISSStream** pipStream) = 0;                   // 10
    virtual HRESULT CopyTo(IUnknown* ipDestStg) = 0;                                       // 11
    // bCopy is optional (default false).
    virtual HRESULT MoveElementTo(BSTR bstrSrcName, IUnknown* ipDestStg, BSTR bstrDestName,
                                  VARIANT_BOOL bCopy) = 0;                                 // 12
    virtual HRESULT Commit(ULONG dwFlags) = 0;                                             // 13
    virtual HRESULT EnumElements(VARIANT* pvarInfoArray) = 0;                              // 14
    virtual HRESULT DestroyElement(BSTR bstrName) = 0;                                     // 15
    virtual HRESULT RenameElement(BSTR bstrOldName, BSTR bstrNewName) = 0;                 // 16
    virtual HRESULT SetElementTimes(BSTR bstrName, DATE* pCrTime, DATE* pAcTime, DATE* pMdTime) = 0;  // 17
    virtual HRESULT SetClass(BSTR bstrCLSID) = 0;                                          // 18
    virtual HRESULT SetStateBits(ULONG dwBits, ULONG dwMask) = 0;                          // 19
    virtual HRESULT Stat(ISSElementInfo** pipElementInfo) = 0;                             // 20
    virtual HRESULT Clear() = 0;                                                           // 21
    virtual HRESULT IsElement(BSTR bstrName, VARIANT_BOOL* pbExists) = 0;                  // 22
    // The default values are optional (defaults "", 0.0, 0, false).
    virtual HRESULT ReadString(BSTR bstrStreamName, BSTR bstrDefaultValue, BSTR* pbstrResult) = 0;    // 23
    virtual HRESULT ReadDouble(BSTR bstrStreamName, double dDefaultValue, double* pdResult) = 0;      // 24
    virtual HRESULT ReadLong(BSTR bstrStreamName, LONG lDefaultValue, LONG* plResult) = 0;            // 25
    virtual HRESULT ReadBool(BSTR bstrStreamName, VARIANT_BOOL bDefaultValue, VARIANT_BOOL* pbResult) = 0;  // 26
    virtual HRESULT WriteString(BSTR bstrStreamName, BSTR bstrValue) = 0;                 // 27
    virtual HRESULT WriteDouble(BSTR bstrStreamName, double dValue) = 0;                   // 28
    virtual HRESULT WriteLong(BSTR bstrStreamName, LONG lValue) = 0;                       // 29
    virtual HRESULT WriteBool(BSTR bstrStreamName, VARIANT_BOOL bValue) = 0;               // 30
    virtual HRESULT Revert() = 0;                                                          // 31
    virtual HRESULT ReadVariant(BSTR bstrStreamName, VARIANT varDefaultValue, VARIANT* pvarResult) = 0;  // 32
    virtual HRESULT WriteVariant(BSTR bstrStreamName, VARIANT varValue) = 0;              // 33
};

// One open stream.
struct ISSStream : IDispatch {
    virtual HRESULT get_StreamPtr(IUnknown** pVal) = 0;                                    // 1
    virtual HRESULT Initialize(IUnknown* ipStream) = 0;                                    // 2
    virtual HRESULT Attach(IUnknown* ipStream) = 0;                                        // 3
    virtual HRESULT Detach(IUnknown** pipStream) = 0;                                      // 4
    virtual HRESULT CreateMemoryStream() = 0;                                              // 5
    virtual HRESULT Stat(ISSElementInfo** pipElementInfo) = 0;                             // 6
    virtual HRESULT Clone(ISSStream** pipStream) = 0;                                      // 7
    virtual HRESULT CopyTo(IUnknown* ipStream, LONG lNumBytes, LONG* plBytesWritten) = 0;  // 8
    virtual HRESULT SetSize(LONG lNewSize) = 0;                                            // 9
    // SeekPos is optional (default eskpBeginning).
    virtual HRESULT Seek(LONG lOffset, EnumSSSeekPos SeekPos, LONG* plResult) = 0;         // 10
    virtual HRESULT Read(LONG lNumBytes, VARIANT* pvarByteArray) = 0;                      // 11
    virtual HRESULT Write(VARIANT varByteArray) = 0;                                       // 12
    virtual HRESULT Commit(ULONG dwFlags) = 0;                                             // 13
    virtual HRESULT Revert() = 0;                                                          // 14
    virtual HRESULT LockRegion(LONG lOffset, LONG lCount, ULONG dwLockType) = 0;           // 15
    virtual HRESULT UnlockRegion(LONG lOffset, LONG lCount, ULONG dwLockType) = 0;         // 16
    // The default values are optional (defaults "", 0.0, 0, false).
    virtual HRESULT ReadString(BSTR bstrDefaultValue, BSTR* pbstrResult) = 0;              // 17
    virtual HRESULT ReadDouble(double dDefaultValue, double* pdResult) = 0;                // 18
    virtual HRESULT ReadLong(LONG lDefaultValue, LONG* plResult) = 0;                      // 19
    virtual HRESULT ReadBool(VARIANT_BOOL bDefaultValue, VARIANT_BOOL* pbResult) = 0;      // 20
    virtual HRESULT WriteString(BSTR bstrValue) = 0;                                       // 21
    virtual HRESULT WriteDouble(double dValue) = 0;                                        // 22
    virtual HRESULT WriteLong(LONG lValue) = 0;                                            // 23
    virtual HRESULT WriteBool(VARIANT_BOOL bValue) = 0;                                    // 24
    virtual HRESULT ReadVariant(VARIANT varDefaultValue, VARIANT* pvarResult) = 0;        // 25
    virtual HRESULT WriteVariant(VARIANT varValue) = 0;                                    // 26
};

// The description of one element (storage or stream): a plain record whose
// properties keep whatever is put. Gets with a null pointer give E_POINTER.
struct ISSElementInfo : IDispatch {
    virtual HRESULT get_Name(BSTR* pVal) = 0;                                              // 1
    virtual HRESULT put_Name(BSTR newVal) = 0;                                             // 1
    virtual HRESULT get_Type(EnumSSElementType* pVal) = 0;                                 // 2
    virtual HRESULT put_Type(EnumSSElementType newVal) = 0;                                // 2
    virtual HRESULT get_Size(LONG* pVal) = 0;                                              // 3
    virtual HRESULT put_Size(LONG newVal) = 0;                                             // 3
    virtual HRESULT get_ModificationTime(DATE* pVal) = 0;                                  // 4
    virtual HRESULT put_ModificationTime(DATE newVal) = 0;                                 // 4
    virtual HRESULT get_CreationTime(DATE* pVal) = 0;                                      // 5
    virtual HRESULT put_CreationTime(DATE newVal) = 0;                                     // 5
    virtual HRESULT get_AccessTime(DATE* pVal) = 0;                                        // 6
    virtual HRESULT put_AccessTime(DATE newVal) = 0;                                       // 6
    virtual HRESULT get_Mode(ULONG* pVal) = 0;                                             // 7
    virtual HRESULT put_Mode(ULONG newVal) = 0;                                            // 7
    virtual HRESULT get_LocksSupported(ULONG* pVal) = 0;                                   // 8
    virtual HRESULT put_LocksSupported(ULONG newVal) = 0;                                  // 8
    virtual HRESULT get_CLSID(BSTR* pVal) = 0;                                             // 9
    virtual HRESULT put_CLSID(BSTR newVal) = 0;                                            // 9
    virtual HRESULT get_StateBits(ULONG* pVal) = 0;                                        // 10
    virtual HRESULT put_StateBits(ULONG newVal) = 0;                                       // 10
};

// One property set (Tarvix.SSPropertySet.1): a property-set stream of a
// storage ("\005SummaryInformation" ...), decoded. A property is named by a
// key: a text key is a well-known name ("Title", "Author", "EditTime", ...),
// a user-defined (dictionary) name, or an id in digits; a number is an id of
// the set's first section. Values cross as VARIANTs by one table (the help
// strings of the type library give it): integers, floating point, CY, DATE,
// BOOL and ERROR as themselves; LPSTR, LPWSTR and BSTR as BSTR; FILETIME as
// DATE in UTC, a duration (EditTime) as a number of seconds; vectors and
// arrays as SAFEARRAYs of VARIANT; BLOB and CF as VT_UI1 arrays (CF with its
// 4-byte format tag); CLSID as its braced text. Reads see the set as Open
// or this object's last change left it; each SetValue and Remove rewrites
// the stream as one change.
struct ISSPropertySet : IDispatch {
    // ipStorage: an SSStorage (or a platform storage). bstrSet: the stream
    // name (the leading \005 may be left out) or the braced format
    // identifier. bCreate is optional (default false): a missing set then
    // opens empty, and the first SetValue creates its stream.
    virtual HRESULT Open(IUnknown* ipStorage, BSTR bstrSet, VARIANT_BOOL bCreate) = 0;    // 1
    virtual HRESULT get_StreamName(BSTR* pVal) = 0;                                        // 2
    // The braced format identifier of the first section.
    virtual HRESULT get_FormatId(BSTR* pVal) = 0;                                          // 3
    virtual HRESULT get_CodePage(LONG* pVal) = 0;                                          // 4
    // What is wrong with the stored bytes, one line each; empty when nothing.
    virtual HRESULT get_Damage(BSTR* pVal) = 0;                                            // 5
    virtual HRESULT get_Count(LONG* pVal) = 0;                                             // 6
    // Every property (all sections, in stored order) as a two-dimensional
    // array of VARIANT, one row per property (the first index) and five
    // columns: section (VT_I4), id (VT_UI4), name (VT_BSTR, empty for none),
    // stored type (VT_I4) and value.
    virtual HRESULT get_Properties(VARIANT* pVal) = 0;                                     // 7
    virtual HRESULT Exists(VARIANT varKey, VARIANT_BOOL* pbExists) = 0;                    // 8
    virtual HRESULT GetValue(VARIANT varKey, VARIANT* pvarValue) = 0;                      // 9
    // The stored VARTYPE, apart from the value.
    virtual HRESULT GetType(VARIANT varKey, LONG* plType) = 0;                             // 10
    // lType is optional (default 0: the stored type, else the well-known
    // type, else one from the VARIANT).
    virtual HRESULT SetValue(VARIANT varKey, VARIANT varValue, LONG lType) = 0;            // 11
    virtual HRESULT Remove(VARIANT varKey) = 0;                                            // 12
    // Reads the set bstrSet (named as for Open) of the compound file
    // bstrFileName, opened shared for reading and closed again before the
    // call returns: nothing in the file changes, and the object can only be
    // read (SetValue and Remove fail with STG_E_ACCESSDENIED). *pbFound is
    // false when the file has no such set; the object is then not open.
    virtual HRESULT OpenFile(BSTR bstrFileName, BSTR bstrSet, VARIANT_BOOL* pbFound) = 0;  // 13
};

// The layout of one compound file (Tarvix.SSFileLayout.1), read sector by
// sector without changing anything: the findings of a check (damage and
// deviations, each marked), who holds every sector, each directory entry's
// chain and slack, and the unused entries. It reads damaged files too: what
// cannot be followed becomes a finding, the rest is reported. The object
// keeps what it read until the next Open or OpenFile; every other member
// fails with E_FAIL ("not open") before the first.
//
// Lists cross as two-dimensional arrays of VARIANT, one row per item (the
// first index) and a fixed set of columns, given with each member below.
// Whole numbers that may pass 32 bits (offsets, sizes, counts of sectors)
// are VT_I8; an entry or an offset that does not apply is -1. Entry numbers
// are the directory's (0 is the root).
struct ISSFileLayout : IDispatch {
    // Reads the file an SSFile (ipFile) has open, as its last durable
    // change left it on disk (a group of changes still open is not seen).
    // E_NOINTERFACE for another object; an SSFile without a file fails as
    // its FileName does.
    virtual HRESULT Open(IUnknown* ipFile) = 0;                                            // 1
    // Reads the file bstrFileName without opening it as a compound file: no
    // lock is taken, nothing is written. A name that names no file (or a
    // folder) fails with STG_E_FILENOTFOUND, one that may not be looked at
    // with STG_E_ACCESSDENIED; a file that is no compound file or cannot be
    // read opens with Readable false and a finding that says why.
    virtual HRESULT OpenFile(BSTR bstrFileName) = 0;                                       // 2
    virtual HRESULT get_FileName(BSTR* pVal) = 0;                                          // 3
    // VARIANT_TRUE when the header was decoded and the tables read; false
    // for a file that cannot be read, is no compound file, or whose header
    // says nothing a reader can follow (only Findings then says anything).
    virtual HRESULT get_Readable(VARIANT_BOOL* pVal) = 0;                                  // 4
    // The file's size in bytes (VT_I8).
    virtual HRESULT get_FileSize(VARIANT* pVal) = 0;                                       // 5
    virtual HRESULT get_MajorVersion(LONG* pVal) = 0;                                      // 6
    virtual HRESULT get_SectorSize(LONG* pVal) = 0;                                        // 7
    // How many findings of damage and of deviation there are (Findings
    // holds at most the first 1000 of all).
    virtual HRESULT get_DamageCount(LONG* pVal) = 0;                                       // 8
    virtual HRESULT get_DeviationCount(LONG* pVal) = 0;                                    // 9
    // Columns: severity ("damage" or "deviation"), kind ("chain-loops" ...),
    // file offset, entry, entry name as stored, message, the one-line text
    // (message and entry).
    virtual HRESULT get_Findings(VARIANT* pVal) = 0;                                       // 10
    // A row per owner ("header", "DIFAT", "FAT", "mini FAT", "directory",
    // "mini stream", "stream", "free", "unreachable", "past end", "range
    // lock", "undecoded"): owner, sectors, bytes; the bytes add up to the
    // file's size.
    virtual HRESULT get_OwnerTotals(VARIANT* pVal) = 0;                                    // 11
    // Every run of consecutive sectors with one owner, in file order (the
    // header first): owner, entry (a stream's, else -1), first sector (-1
    // for the header), count, file offset, bytes.
    virtual HRESULT get_SectorRuns(VARIANT* pVal) = 0;                                     // 12
    // The same for the mini sectors of the mini stream: owner ("stream",
    // "free", "unreachable", "beyond"), entry, first mini sector, count,
    // file offset of the first (-1 when the container does not reach it),
    // bytes.
    virtual HRESULT get_MiniRuns(VARIANT* pVal) = 0;                                       // 13
    // Every directory entry in use (reached by the trees or not): entry,
    // name as stored, type (1 storage, 2 stream, 5 root, else as stored),
    // parent entry, reached (VT_BOOL), size, start sector (VT_UI4), in the
    // mini stream (VT_BOOL), sectors of its chain, slack offset, slack
    // bytes, class identifier (braced text), state bits (VT_UI4), creation
    // and modification time (VT_DATE, local time; VT_EMPTY when not set).
    virtual HRESULT get_Entries(VARIANT* pVal) = 0;                                        // 14
    // Every unused directory entry: entry, name as stored, start sector
    // (VT_UI4), size, remains (VT_BOOL: it still holds a name, start or size,
    // what a writer left of a deleted element).
    virtual HRESULT get_UnusedEntries(VARIANT* pVal) = 0;                                  // 15
    // The runs that hold entry lEntry's data, in file order: in mini
    // sectors (VT_BOOL), first sector or mini sector, count, file offset,
    // bytes. A stream's chain; for the root, its mini stream container; none
    // for a storage. E_INVALIDARG for a number that is no entry in use.
    virtual HRESULT ElementRuns(LONG lEntry, VARIANT* pvarRuns) = 0;                      // 16
    // The entry of the element at varPath below the root: a text path with
    // "/" between names ("" or "/" is the root), or an array of names (for
    // names holding "/"); -1 when the trees reach no such element.
    virtual HRESULT FindEntry(VARIANT varPath, LONG* plEntry) = 0;                         // 17
    // The row of Entries for entry lEntry, as a one-dimensional array of
    // its 15 columns. E_INVALIDARG for a number that is no entry in use.
    virtual HRESULT Entry(LONG lEntry, VARIANT* pvarRow) = 0;                              // 18
};
