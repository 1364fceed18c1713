/*
 * Builds two compound files, changes them through named calls and renders what they hold as text
 * that can be compared. Everything goes through IDispatch by member name: Args gathers the
 * arguments, Invoke passes them on and turns a raised exception back into its HRESULT. MakeFiles
 * lays down numbered elements, Open opens both files and keeps the stream "Data" open, and a table
 * entry's run then makes one change for iteration i. PlaceData has to come before each iteration
 * that works on that stream. StorageState walks a storage recursively, so that equal text means
 * equal names, types, classes, state bits and contents.
 */
#include "tests/library/calls/call_table.h"

#include <cstdio>
#include <deque>
#include <map>
#include <utility>

#include "platform/automation/owned.h"
#include "platform/com/com.h"
#include "platform/text/utf.h"

namespace library_calls {
namespace {

// MakeMain and MakeOther number their elements from 1 to this value, so an iteration must lie in 1
// to 12: iteration 13 of DestroyElement would look for "D13", which is never made. Raising it also
// stretches the sizes worked out from i below.
constexpr int kIterations = 12;  // iterations a call can run from one starting state
// StreamSetSizeSmaller cuts 400 bytes per iteration from this, down to 6000 - 12 * 400 = 1200 at
// the last one, which still lies beyond kDataPosition. A smaller size or more iterations could
// make that result negative.
constexpr LONG kDataSize = 6000;
constexpr LONG kDataPosition = 100;

// Arguments that live as long as the call: BSTRs are owned here.
class Args {
public:
    // The VARIANT borrows the string that texts_ owns. A chain such as
    // Args().Text("Count").Long(1) yields a reference to a temporary that lives to the end of the
    // full expression, which covers the call it is passed to; a reference kept beyond that would
    // dangle.
    Args& Text(const std::string& text) {
        OwnedBstr& held = texts_.emplace_back(OwnedBstr::Copy(Utf8ToUtf16(text)));
        VARIANT v{};
        v.vt = VT_BSTR;
        v.bstrVal = held.get();
        list_.push_back(v);
        return *this;
    }
    Args& Long(LONG value) {
        VARIANT v{};
        v.vt = VT_I4;
        v.lVal = value;
        list_.push_back(v);
        return *this;
    }
    Args& UnsignedLong(ULONG value) {
        VARIANT v{};
        v.vt = VT_UI4;
        v.ulVal = value;
        list_.push_back(v);
        return *this;
    }
    Args& Double(double value) {
        VARIANT v{};
        v.vt = VT_R8;
        v.dblVal = value;
        list_.push_back(v);
        return *this;
    }
    Args& Bool(bool value) {
        VARIANT v{};
        v.vt = VT_BOOL;
        // VARIANT_TRUE is -1, all bits set, so a plain C++ true, stored as 1, would not compare
        // equal to it.
        v.boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
        list_.push_back(v);
        return *this;
    }
    Args& Date(DATE value) {
        VARIANT v{};
        v.vt = VT_DATE;
        v.date = value;
        list_.push_back(v);
        return *this;
    }
    // Takes no reference of its own: the caller must hold the object until the call returns, as
    // MoveTo does with its local pointer.
    Args& Unknown(IUnknown* object) {
        VARIANT v{};
        v.vt = VT_UNKNOWN;
        v.punkVal = object;
        list_.push_back(v);
        return *this;
    }
    // n bytes of `seed`'s pattern as VT_ARRAY | VT_UI1.
    Args& Bytes(LONG n, unsigned seed) {
        // The array belongs to this element of arrays_. The VARIANT put on list_ further down is a
        // plain struct that shares the array pointer, so it is good only as long as this Args
        // lives.
        OwnedVariant& held = arrays_.emplace_back();
        held.vt = VT_ARRAY | VT_UI1;
        held.parray = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(n));
        void* data = nullptr;
        SafeArrayAccessData(held.parray, &data);
        // Seed 1 gives 1, 8, 15 and so on up to 246 at j = 35, then 253 % 251 = 2. Seeds below 251
        // that differ give a different byte at every position, so data written by one iteration
        // can't pass for that of another.
        for (LONG j = 0; j < n; ++j) static_cast<unsigned char*>(data)[j] = static_cast<unsigned char>((j * 7 + seed) % 251);
        SafeArrayUnaccessData(held.parray);
        list_.push_back(held);
        return *this;
    }
    const std::vector<VARIANT>& list() const { return list_; }

private:
    // A deque leaves its elements where they are when it grows at the end, so no owner is copied
    // or moved while list_ holds pointers to what it owns.
    std::deque<OwnedBstr> texts_;
    std::deque<OwnedVariant> arrays_;
    // Kept in the order of the call as written; Invoke does the reversing that IDispatch wants.
    std::vector<VARIANT> list_;
};

// Without a result the returned value is dropped and released inside Invoke, which is how the
// table's calls discard the object a creating member hands back.
HRESULT Method(IDispatch* object, const char16_t* member, const Args& args, VARIANT* result = nullptr) {
    return Invoke(object, member, DISPATCH_METHOD, args.list(), result);
}

// A child storage or stream opened by name (nothing changes).
HRESULT Child(IDispatch* storage, const char16_t* member, const std::string& name, ComPtr<IDispatch>* out) {
    OwnedVariant result;
    // The member decides whether anything changes: the table passes OpenStorage and OpenStream,
    // while Streams, Stream, MakeMain and MakeOther pass CreateStorage and CreateStream, which add
    // the element.
    const HRESULT hr = Method(storage, member, Args().Text(name), &result);
    if (FAILED(hr)) return hr;
    *out = TakeObject(&result);
    return S_OK;
}

// The platform object under a library object (StoragePtr, StreamPtr).
HRESULT Pointer(IDispatch* object, const char16_t* property, ComPtr<IUnknown>* out) {
    OwnedVariant result;
    const HRESULT hr = Invoke(object, property, DISPATCH_PROPERTYGET, {}, &result);
    if (FAILED(hr)) return hr;
    if (result.vt != VT_UNKNOWN) return E_UNEXPECTED;
    *out = ComPtr<IUnknown>(result.punkVal);
    // The reference has passed to *out, so the variant is marked empty; otherwise its destructor
    // would release the same reference a second time.
    result.vt = VT_EMPTY;
    return S_OK;
}

// N("K", 3) is "K3". The prefixes tie the table's calls to the elements MakeMain and MakeOther
// create, so a prefix has to be changed in both places.
std::string N(const char* prefix, int i) { return prefix + std::to_string(i); }

// MoveElementTo wants the platform storage and not the library object around it, hence the detour
// through StoragePtr. The local pointer keeps that storage referenced until the call is over.
HRESULT MoveTo(IDispatch* source, const std::string& name, IDispatch* destination, const std::string& new_name,
               bool copy) {
    ComPtr<IUnknown> pointer;
    if (HRESULT hr = Pointer(destination, u"StoragePtr", &pointer); FAILED(hr)) return hr;
    return Method(source, u"MoveElementTo", Args().Text(name).Unknown(pointer.get()).Text(new_name).Bool(copy));
}

HRESULT CopyStorageTo(IDispatch* source, IDispatch* destination) {
    ComPtr<IUnknown> pointer;
    if (HRESULT hr = Pointer(destination, u"StoragePtr", &pointer); FAILED(hr)) return hr;
    return Method(source, u"CopyTo", Args().Unknown(pointer.get()));
}

HRESULT CopyStreamTo(IDispatch* source, IDispatch* destination, LONG count) {
    ComPtr<IUnknown> pointer;
    if (HRESULT hr = Pointer(destination, u"StreamPtr", &pointer); FAILED(hr)) return hr;
    return Method(source, u"CopyTo", Args().Unknown(pointer.get()).Long(count));
}

// Each iteration adds nine characters, so the values differ in length as well as in text:
// LongText(0) has 31 characters and LongText(2) has 49.
std::string LongText(int i) {
    std::string text = "A value written by iteration " + std::to_string(i) + ":";
    for (int j = 0; j < i; ++j) text += " and more";
    return text;
}

// Each entry has a name, the change, whether it works on the open "Data" stream and, where given,
// whether it moves an element into the other file. Names become test names, so they must be unique
// and made of letters, digits or underscores. A change must show in the folder's state, since the
// kill test requires before and after to differ, and it must succeed for successive iterations on
// the same files as well as on fresh ones.
const std::vector<Call> kCalls = {
    // Typed values by name.
    {"WriteString", [](OpenFiles& f, int i) { return Method(f.root.get(), u"WriteString", Args().Text("Title").Text(N("New ", i))); }, false},
    {"WriteStringCreating", [](OpenFiles& f, int i) { return Method(f.root.get(), u"WriteString", Args().Text(N("S", i)).Text(LongText(i))); }, false},
    {"WriteLong", [](OpenFiles& f, int i) { return Method(f.root.get(), u"WriteLong", Args().Text("Count").Long(i * 1000)); }, false},
    {"WriteDouble", [](OpenFiles& f, int i) { return Method(f.root.get(), u"WriteDouble", Args().Text("Count").Double(i + 0.25)); }, false},
    {"WriteBool", [](OpenFiles& f, int i) { return Method(f.root.get(), u"WriteBool", Args().Text("Small").Bool(i % 2 == 0)); }, false},
    {"WriteVariant", [](OpenFiles& f, int i) { return Method(f.root.get(), u"WriteVariant", Args().Text("Var").Text(LongText(i))); }, false},
    {"WriteVariantCreating", [](OpenFiles& f, int i) { return Method(f.root.get(), u"WriteVariant", Args().Text(N("V", i)).Long(i)); }, false},
    // Children.
    {"CreateStorage", [](OpenFiles& f, int i) { return Method(f.root.get(), u"CreateStorage", Args().Text(N("C", i))); }, false},
    {"CreateStream", [](OpenFiles& f, int i) { return Method(f.root.get(), u"CreateStream", Args().Text(N("N", i))); }, false},
    {"CreateStreamReplacing", [](OpenFiles& f, int i) { return Method(f.root.get(), u"CreateStream", Args().Text(N("D", i))); }, false},
    {"CreateStorageReplacing", [](OpenFiles& f, int i) { return Method(f.root.get(), u"CreateStorage", Args().Text(N("K", i))); }, false},
    {"GetStorage", [](OpenFiles& f, int i) { return Method(f.root.get(), u"GetStorage", Args().Text(N("G", i))); }, false},
    {"GetStream", [](OpenFiles& f, int i) { return Method(f.root.get(), u"GetStream", Args().Text(N("H", i))); }, false},
    {"DestroyElement", [](OpenFiles& f, int i) { return Method(f.root.get(), u"DestroyElement", Args().Text(N("D", i))); }, false},
    {"DestroyStorage", [](OpenFiles& f, int i) { return Method(f.root.get(), u"DestroyElement", Args().Text(N("K", i))); }, false},
    {"RenameElement", [](OpenFiles& f, int i) { return Method(f.root.get(), u"RenameElement", Args().Text(N("R", i)).Text(N("Q", i))); }, false},
    {"MoveElementTo", [](OpenFiles& f, int i) {
         // "Other" is a storage inside main.cfb, not the file other.cfb, so this move stays within
         // one file.
         ComPtr<IDispatch> other;
         if (HRESULT hr = Child(f.root.get(), u"OpenStorage", "Other", &other); FAILED(hr)) return hr;
         return MoveTo(f.root.get(), N("M", i), other.get(), N("M", i), false);
     }, false},
    {"MoveElementToCopying", [](OpenFiles& f, int i) {
         // "Sub" stays in place when copied, so every iteration can use it again; only the new
         // name has to change.
         ComPtr<IDispatch> other;
         if (HRESULT hr = Child(f.root.get(), u"OpenStorage", "Other", &other); FAILED(hr)) return hr;
         return MoveTo(f.root.get(), "Sub", other.get(), N("SubCopy", i), true);
     }, false},
    {"MoveElementToOtherFile", [](OpenFiles& f, int i) { return MoveTo(f.root.get(), N("X", i), f.other_root.get(), N("X", i), false); }, false, true},
    {"MoveElementToOtherFileCopying", [](OpenFiles& f, int i) { return MoveTo(f.root.get(), "Sub", f.other_root.get(), N("Sub", i), true); }, false},
    {"CopyTo", [](OpenFiles& f, int i) {
         // The destination is not empty: K<i> already holds e1 to e12 and "inside". None of these
         // names occurs in "Sub", so the copy adds to them without a clash.
         ComPtr<IDispatch> sub, destination;
         if (HRESULT hr = Child(f.root.get(), u"OpenStorage", "Sub", &sub); FAILED(hr)) return hr;
         if (HRESULT hr = Child(f.root.get(), u"OpenStorage", N("K", i), &destination); FAILED(hr)) return hr;
         return CopyStorageTo(sub.get(), destination.get());
     }, false},
    {"CopyToOtherFile", [](OpenFiles& f, int i) {
         // T<i> is one of the empty storages MakeOther creates. Only other.cfb changes here, so
         // the entry does not carry the flag for moves between files.
         ComPtr<IDispatch> sub, destination;
         if (HRESULT hr = Child(f.root.get(), u"OpenStorage", "Sub", &sub); FAILED(hr)) return hr;
         if (HRESULT hr = Child(f.other_root.get(), u"OpenStorage", N("T", i), &destination); FAILED(hr)) return hr;
         return CopyStorageTo(sub.get(), destination.get());
     }, false},
    {"SetClass", [](OpenFiles& f, int i) {
         ComPtr<IDispatch> sub;
         if (HRESULT hr = Child(f.root.get(), u"OpenStorage", "Sub", &sub); FAILED(hr)) return hr;
         char text[40];
         // The iteration fills the first group, so i = 10 gives {0000000A-1111-...}. The text
         // takes 38 characters and a terminator, which fits the 40 bytes.
         std::snprintf(text, sizeof text, "{%08X-1111-2222-3333-444455556666}", static_cast<unsigned>(i));
         return Method(sub.get(), u"SetClass", Args().Text(text));
     }, false},
    {"SetStateBits", [](OpenFiles& f, int i) {
         ComPtr<IDispatch> sub;
         if (HRESULT hr = Child(f.root.get(), u"OpenStorage", "Sub", &sub); FAILED(hr)) return hr;
         // The second argument is the mask: only the low 16 bits may change, and i fits well
         // within them.
         return Method(sub.get(), u"SetStateBits", Args().UnsignedLong(static_cast<ULONG>(i)).UnsignedLong(0xFFFF));
     }, false},
    {"SetElementTimes", [](OpenFiles& f, int i) {
         // A DATE counts days, with the fraction as the time of day, so each iteration moves all
         // three times on by one whole day.
         return Method(f.root.get(), u"SetElementTimes", Args().Text("Sub").Date(40000.5 + i).Date(40001.5 + i).Date(40002.5 + i));
     }, false},
    {"Clear", [](OpenFiles& f, int i) {
         ComPtr<IDispatch> storage;
         if (HRESULT hr = Child(f.root.get(), u"OpenStorage", N("K", i), &storage); FAILED(hr)) return hr;
         return Method(storage.get(), u"Clear", Args());
     }, false},
    // The stream's own members, at position 100 of "Data".
    {"StreamWrite", [](OpenFiles& f, int i) { return Method(f.data.get(), u"Write", Args().Bytes(200, static_cast<unsigned>(i))); }, true},
    {"StreamWriteGrowing", [](OpenFiles& f, int i) { return Method(f.data.get(), u"Write", Args().Bytes(kDataSize + 1000 * i, static_cast<unsigned>(i))); }, true},
    {"StreamSetSizeSmaller", [](OpenFiles& f, int i) { return Method(f.data.get(), u"SetSize", Args().Long(kDataSize - 400 * i)); }, true},
    {"StreamSetSizeLarger", [](OpenFiles& f, int i) { return Method(f.data.get(), u"SetSize", Args().Long(kDataSize + 3000 * i)); }, true},
    {"StreamCopyTo", [](OpenFiles& f, int i) {
         // "Small" starts with 10 bytes, so even the first copy of 300 makes it grow. The largest,
         // 300 * 12 = 3600, still fits in the 5900 bytes that follow position 100 of "Data".
         ComPtr<IDispatch> small;
         if (HRESULT hr = Child(f.root.get(), u"OpenStream", "Small", &small); FAILED(hr)) return hr;
         return CopyStreamTo(f.data.get(), small.get(), 300 * i);
     }, true},
    {"StreamCopyToOtherFile", [](OpenFiles& f, int i) {
         // At i = 12 this asks for 6000 bytes while only 5900 follow position 100, so the last
         // iteration also covers a count that runs past the end of the source.
         ComPtr<IDispatch> destination;
         if (HRESULT hr = Child(f.other_root.get(), u"OpenStream", "Dst", &destination); FAILED(hr)) return hr;
         return CopyStreamTo(f.data.get(), destination.get(), 500 * i);
     }, true},
    {"StreamWriteString", [](OpenFiles& f, int i) { return Method(f.data.get(), u"WriteString", Args().Text(LongText(i))); }, true},
    {"StreamWriteLong", [](OpenFiles& f, int i) { return Method(f.data.get(), u"WriteLong", Args().Long(i)); }, true},
    {"StreamWriteDouble", [](OpenFiles& f, int i) { return Method(f.data.get(), u"WriteDouble", Args().Double(i * 1.5)); }, true},
    {"StreamWriteBool", [](OpenFiles& f, int i) { return Method(f.data.get(), u"WriteBool", Args().Bool(i % 2 == 0)); }, true},
    {"StreamWriteVariant", [](OpenFiles& f, int i) { return Method(f.data.get(), u"WriteVariant", Args().Text(LongText(i))); }, true},
    // The file.
    {"SwitchToFile", [](OpenFiles& f, int i) {
         // Each iteration names a new file, so within one run a later iteration switches away from
         // the file the one before it switched to.
         return Method(f.file.get(), u"SwitchToFile", Args().Text(f.folder + "/" + N("switched", i) + ".cfb"));
     }, false},
};

// COM must already be initialised on this thread. Initialize has to come before Root is read,
// since it is what binds the new object to a path. MakeMain and MakeOther pass force_new as true
// to start afresh; Open passes false to keep what is there.
HRESULT NewFile(const std::string& path, bool force_new, ComPtr<IDispatch>* file, ComPtr<IDispatch>* root) {
    CLSID clsid{};
    if (HRESULT hr = CLSIDFromProgID(u"Tarvix.SSFile", &clsid); FAILED(hr)) return hr;
    if (HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, file->OutVoid()); FAILED(hr))
        return hr;
    if (HRESULT hr = Method(file->get(), u"Initialize", Args().Text(path).Bool(force_new)); FAILED(hr)) return hr;
    OwnedVariant result;
    if (HRESULT hr = Invoke(file->get(), u"Root", DISPATCH_PROPERTYGET, {}, &result); FAILED(hr)) return hr;
    *root = TakeObject(&result);
    return S_OK;
}

// Streams "<prefix>1" ... "<prefix>kIterations" of n bytes each.
HRESULT Streams(IDispatch* storage, const char* prefix, LONG n) {
    // Counts from 1 to match the iteration numbers. The number is also the seed, so streams of
    // equal length still differ in content.
    for (int i = 1; i <= kIterations; ++i) {
        ComPtr<IDispatch> stream;
        if (HRESULT hr = Child(storage, u"CreateStream", N(prefix, i), &stream); FAILED(hr)) return hr;
        if (HRESULT hr = Method(stream.get(), u"Write", Args().Bytes(n, static_cast<unsigned>(i))); FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT Stream(IDispatch* storage, const std::string& name, LONG n, unsigned seed) {
    ComPtr<IDispatch> stream;
    if (HRESULT hr = Child(storage, u"CreateStream", name, &stream); FAILED(hr)) return hr;
    return Method(stream.get(), u"Write", Args().Bytes(n, seed));
}

// Creates what the table's calls need to find: D to destroy or replace, R to rename, M and X to
// move, K to replace, clear, destroy or copy into. Prefixes such as C, N, S, V, G, H and Q must
// stay unused here, because the calls that use them are meant to bring a new name into being.
HRESULT MakeMain(const std::string& path) {
    ComPtr<IDispatch> file, root;
    if (HRESULT hr = NewFile(path, true, &file, &root); FAILED(hr)) return hr;
    IDispatch* r = root.get();
    // From here on each step runs only while hr is a success, so the first error is the one
    // returned. The title is longer than "New <i>", so WriteString later replaces a value with a
    // shorter one.
    HRESULT hr = Method(r, u"WriteString", Args().Text("Title").Text("Old title that is fairly long, longer than any new one"));
    if (SUCCEEDED(hr)) hr = Method(r, u"WriteLong", Args().Text("Count").Long(1));
    if (SUCCEEDED(hr)) hr = Stream(r, "Data", kDataSize, 0);
    if (SUCCEEDED(hr)) hr = Stream(r, "Small", 10, 1);
    if (SUCCEEDED(hr)) hr = Method(r, u"WriteVariant", Args().Text("Var").Text(LongText(0)));
    ComPtr<IDispatch> sub, deep, other;
    if (SUCCEEDED(hr)) hr = Child(r, u"CreateStorage", "Sub", &sub);
    if (SUCCEEDED(hr)) hr = Stream(sub.get(), "inner", 100, 2);
    if (SUCCEEDED(hr)) hr = Stream(sub.get(), "big", 5000, 3);
    if (SUCCEEDED(hr)) hr = Child(sub.get(), u"CreateStorage", "Deep", &deep);
    if (SUCCEEDED(hr)) hr = Stream(deep.get(), "leaf", 20, 4);
    if (SUCCEEDED(hr)) hr = Child(r, u"CreateStorage", "Other", &other);
    if (SUCCEEDED(hr)) hr = Streams(r, "D", 50);
    if (SUCCEEDED(hr)) hr = Streams(r, "R", 30);
    if (SUCCEEDED(hr)) hr = Streams(r, "M", 300);
    if (SUCCEEDED(hr)) hr = Streams(r, "X", 5000);
    for (int i = 1; SUCCEEDED(hr) && i <= kIterations; ++i) {
        ComPtr<IDispatch> k, inside;
        hr = Child(r, u"CreateStorage", N("K", i), &k);
        // K1 gets twelve streams of 41 bytes and K12 twelve of 52. With the nested storage below,
        // destroying, replacing or clearing K<i> has a whole tree to deal with.
        if (SUCCEEDED(hr)) hr = Streams(k.get(), "e", 40 + i);
        if (SUCCEEDED(hr)) hr = Child(k.get(), u"CreateStorage", "inside", &inside);
        if (SUCCEEDED(hr)) hr = Stream(inside.get(), "deep", 4500, 5);
    }
    return hr;
}

// Leaves the names X<i> and Sub<i> free, since the moves and copies from main.cfb create them
// here.
HRESULT MakeOther(const std::string& path) {
    ComPtr<IDispatch> file, root;
    if (HRESULT hr = NewFile(path, true, &file, &root); FAILED(hr)) return hr;
    HRESULT hr = Stream(root.get(), "Dst", 100, 6);
    for (int i = 1; SUCCEEDED(hr) && i <= kIterations; ++i) {
        ComPtr<IDispatch> t;
        hr = Child(root.get(), u"CreateStorage", N("T", i), &t);
    }
    return hr;
}

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The bytes are taken as unsigned: a negative char would index in front of digits.
    for (unsigned char b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// Gets the length from Stat, then reads everything from the start. This leaves the stream's
// position changed, so a caller that cares about it must save and restore it, as StreamState does.
HRESULT ReadAll(IDispatch* stream, std::string* bytes) {
    OwnedVariant info, size;
    if (HRESULT hr = Method(stream, u"Stat", Args(), &info); FAILED(hr)) return hr;
    if (HRESULT hr = Invoke(info.pdispVal, u"Size", DISPATCH_PROPERTYGET, {}, &size); FAILED(hr)) return hr;
    OwnedVariant position;
    if (HRESULT hr = Method(stream, u"Seek", Args().Long(0).Long(0), &position); FAILED(hr)) return hr;
    OwnedVariant data;
    if (HRESULT hr = Method(stream, u"Read", Args().Long(size.lVal), &data); FAILED(hr)) return hr;
    void* raw = nullptr;
    SafeArrayAccessData(data.parray, &raw);
    bytes->assign(static_cast<const char*>(raw), static_cast<std::size_t>(size.lVal));
    SafeArrayUnaccessData(data.parray);
    return S_OK;
}

}  // namespace

// The table is filled during static initialisation, so a static initialiser in another source file
// must not call this: it could run first and see an empty list.
const std::vector<Call>& Calls() { return kCalls; }

// Matches the exact name and returns null when there is none. The pointer stays valid for the rest
// of the run, since the table never changes.
const Call* FindCall(const std::string& name) {
    for (const Call& call : kCalls)
        if (name == call.name) return &call;
    return nullptr;
}

HRESULT Invoke(IDispatch* object, const char16_t* member, WORD flags, std::vector<VARIANT> args, VARIANT* result) {
    std::u16string name(member);
    LPOLESTR names[] = {name.data()};
    DISPID id = DISPID_UNKNOWN;
    if (HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, 0, &id); FAILED(hr)) return hr;
    // IDispatch takes arguments last first: for WriteLong("Count", 1000) element 0 is 1000 and
    // element 1 is "Count".
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    // A property put must name its value argument with this DISPID; other calls pass no named
    // arguments.
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{reversed.data(), flags == DISPATCH_PROPERTYPUT ? &put : nullptr,
                      static_cast<UINT>(reversed.size()), flags == DISPATCH_PROPERTYPUT ? 1u : 0u};
    EXCEPINFO excep{};
    UINT arg_err = 0;
    // Receives a result the caller did not ask for and releases it on return, so an object handed
    // back is not kept alive.
    OwnedVariant ignored;
    HRESULT hr = object->Invoke(id, IID_NULL, 0, flags, &params, result != nullptr ? result : &ignored, &excep,
                                &arg_err);
    // The real error of a raised exception is in scode. Without this step the runner would print
    // DISP_E_EXCEPTION, and the full-disk test would never find the 0x80030070 it looks for. With
    // scode 0 the general code stays.
    if (hr == DISP_E_EXCEPTION && excep.scode != 0) hr = excep.scode;
    // The caller of Invoke owns these strings. SysFreeString accepts null, so no check is needed
    // when nothing was raised.
    SysFreeString(excep.bstrSource);
    SysFreeString(excep.bstrDescription);
    SysFreeString(excep.bstrHelpFile);
    return hr;
}

// Moves the reference out and marks the variant empty so that it is not released twice. A result
// of another type is left alone and gives an empty pointer.
ComPtr<IDispatch> TakeObject(VARIANT* result) {
    ComPtr<IDispatch> object;
    if (result->vt == VT_DISPATCH) {
        object = ComPtr<IDispatch>(result->pdispVal);
        result->vt = VT_EMPTY;
    }
    return object;
}

HRESULT MakeFiles(const std::string& folder) {
    if (HRESULT hr = MakeMain(folder + "/main.cfb"); FAILED(hr)) return hr;
    return MakeOther(folder + "/other.cfb");
}

HRESULT Open(const std::string& folder, OpenFiles* files) {
    files->folder = folder;
    if (HRESULT hr = NewFile(folder + "/main.cfb", false, &files->file, &files->root); FAILED(hr)) return hr;
    if (HRESULT hr = NewFile(folder + "/other.cfb", false, &files->other_file, &files->other_root); FAILED(hr))
        return hr;
    // This one stream object serves every iteration, because the calls under test depend on its
    // position.
    if (HRESULT hr = Child(files->root.get(), u"OpenStream", "Data", &files->data); FAILED(hr)) return hr;
    return PlaceData(*files);
}

// Without this a second StreamWrite would start at 300, where the first one of 200 bytes ended,
// and no longer at 100.
HRESULT PlaceData(OpenFiles& files) {
    OwnedVariant position;
    return Method(files.data.get(), u"Seek", Args().Long(kDataPosition).Long(0), &position);
}

HRESULT StreamState(IDispatch* stream, std::string* out) {
    OwnedVariant position;
    // Moving by 0 from the current position (origin 1) changes nothing and returns where the
    // stream stands.
    if (HRESULT hr = Method(stream, u"Seek", Args().Long(0).Long(1), &position); FAILED(hr)) return hr;
    std::string bytes;
    if (HRESULT hr = ReadAll(stream, &bytes); FAILED(hr)) return hr;
    OwnedVariant back;
    // The runner takes this state before the call it tests. Without the way back, the call would
    // start at the end of "Data", at 6000, and not at 100.
    if (HRESULT hr = Method(stream, u"Seek", Args().Long(position.lVal).Long(0), &back); FAILED(hr)) return hr;
    *out = "position " + std::to_string(position.lVal) + " bytes " + Hex(bytes);
    return S_OK;
}

// open_name and open_stream apply to this level only; the recursion passes none, so a stream of
// the same name deeper down is opened afresh. *out is written only after everything has been read,
// so an error leaves it as it was.
HRESULT StorageState(IDispatch* storage, const std::string& open_name, IDispatch* open_stream, std::string* out) {
    OwnedVariant list;
    if (HRESULT hr = Method(storage, u"EnumElements", Args(), &list); FAILED(hr)) return hr;
    // An empty listing has the upper bound -1, so the loop below does not run and the text is
    // empty.
    LONG upper = -1;
    SafeArrayGetUBound(list.parray, 1, &upper);
    std::map<std::string, std::string> lines;  // by name: the order of the listing does not count
    for (LONG i = 0; i <= upper; ++i) {
        OwnedVariant element, name, type, clsid, bits;
        // Puts a copy with its own reference into element, which therefore has to outlive the
        // borrowed record pointer.
        SafeArrayGetElement(list.parray, &i, &element);
        IDispatch* record = element.pdispVal;
        Invoke(record, u"Name", DISPATCH_PROPERTYGET, {}, &name);
        Invoke(record, u"Type", DISPATCH_PROPERTYGET, {}, &type);
        Invoke(record, u"CLSID", DISPATCH_PROPERTYGET, {}, &clsid);
        Invoke(record, u"StateBits", DISPATCH_PROPERTYGET, {}, &bits);
        // A name may hold an unpaired surrogate. WTF-8 can express it, so two such names remain
        // separate keys in lines.
        const std::string narrow = Utf16ToWtf8(std::u16string_view(name.bstrVal, SysStringLen(name.bstrVal)));
        std::string line = narrow + (type.lVal == 1 ? " storage " : " stream ") +
                           Utf16ToUtf8(std::u16string_view(clsid.bstrVal, SysStringLen(clsid.bstrVal))) + " " +
                           std::to_string(bits.ulVal);
        if (type.lVal == 1) {
            ComPtr<IDispatch> child;
            if (HRESULT hr = Child(storage, u"OpenStorage", narrow, &child); FAILED(hr)) return hr;
            std::string inside;
            if (HRESULT hr = StorageState(child.get(), {}, nullptr, &inside); FAILED(hr)) return hr;
            line += " {" + inside + "}";
        } else {
            std::string bytes;
            // The position belongs to the stream object already open, so that object is asked; a
            // second one opened by name would not show it.
            if (narrow == open_name && open_stream != nullptr) {
                std::string state;
                if (HRESULT hr = StreamState(open_stream, &state); FAILED(hr)) return hr;
                line += " " + state;
            } else {
                ComPtr<IDispatch> child;
                if (HRESULT hr = Child(storage, u"OpenStream", narrow, &child); FAILED(hr)) return hr;
                if (HRESULT hr = ReadAll(child.get(), &bytes); FAILED(hr)) return hr;
                // For "Small" as MakeMain leaves it, the line ends in 01080f161d242b323940, the
                // ten bytes of seed 1.
                line += " " + Hex(bytes);
            }
        }
        lines[narrow] = line;
    }
    out->clear();
    for (const auto& [name, line] : lines) *out += line + ";";
    return S_OK;
}

}  // namespace library_calls
