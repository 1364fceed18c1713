#include "library/ss_property_set.h"

#include <cstring>
#include <new>

#include "library/change_group.h"
#include "library/new_bstr.h"
#include "library/owned_safe_array.h"
#include "library/property_variant.h"
#include "platform/automation/owned.h"
#include "platform/propset/property_edit.h"
#include "platform/propset/property_names.h"
#include "platform/text/terminal_text.h"
#include "platform/text/utf.h"

namespace {

using propset::Property;
using propset::PropertySet;

// Far above any real property set; a larger stream is not read whole.
constexpr ULONGLONG kMaximumStreamSize = 64ull << 20;

constexpr DWORD kReadMode = STGM_READ | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kWriteMode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

const char kNotOpen[] = "The property set is not open: call Open with a storage and a set name first.";

std::string Narrow(std::u16string_view text) { return Utf16ToUtf8(text); }

// A name as a message shows it: "\x05SummaryInformation".
std::string Shown(std::u16string_view name) { return TerminalText(name, TextLayout::kOneLine); }

HRESULT ReadAll(IStream* stream, std::string* bytes) {
    STATSTG stat{};
    HRESULT hr = stream->Stat(&stat, STATFLAG_NONAME);
    if (FAILED(hr)) return hr;
    if (stat.cbSize.QuadPart > kMaximumStreamSize) return STG_E_DOCFILECORRUPT;
    bytes->resize(static_cast<std::size_t>(stat.cbSize.QuadPart));
    ULONG read = 0;
    hr = stream->Read(bytes->data(), static_cast<ULONG>(bytes->size()), &read);
    if (FAILED(hr)) return hr;
    bytes->resize(read);
    return S_OK;
}

HRESULT Overwrite(IStream* stream, const std::string& bytes) {
    ULARGE_INTEGER size;
    size.QuadPart = bytes.size();
    HRESULT hr = stream->SetSize(size);
    const LARGE_INTEGER start{};
    if (SUCCEEDED(hr)) hr = stream->Seek(start, STREAM_SEEK_SET, nullptr);
    ULONG written = 0;
    if (SUCCEEDED(hr)) hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    if (SUCCEEDED(hr) && written != bytes.size()) hr = STG_E_WRITEFAULT;
    return hr;
}

// The bytes of stream `name` of `storage` (empty when there is none, which
// *exists says).
std::string ReadStored(IStorage* storage, const std::u16string& name, bool* exists) {
    ComPtr<IStream> stream;
    const HRESULT hr = storage->OpenStream(name.c_str(), nullptr, kReadMode, 0, stream.Out());
    *exists = hr != STG_E_FILENOTFOUND;
    if (!*exists) return {};
    ThrowIfFailed(hr);
    std::string bytes;
    const HRESULT read = ReadAll(stream.get(), &bytes);
    if (read == STG_E_DOCFILECORRUPT)
        throw CExceptionMessage("The stream " + Shown(name) + " is too large to be a property set.", read);
    ThrowIfFailed(read);
    return bytes;
}

// The set stored as `bytes`, or a new one when the stream does not exist.
PropertySet Decoded(const std::string& bytes, bool exists, const std::u16string& name, const GUID& format_id) {
    PropertySet decoded;
    if (!exists) return propset::NewPropertySet(format_id, 1252);
    if (propset::DecodePropertySet(bytes, &decoded) == propset::DecodeResult::kNotAPropertySet)
        throw CExceptionMessage("The stream " + Shown(name) + " is not a property set: " + decoded.damage.front() + ".",
                                STG_E_DOCFILECORRUPT);
    return decoded;
}

// `bytes` over the stream that held `old` with one write from its start
// (a shorter set then cuts the stream to its size, a second change; should
// that fail, the old bytes are written back).
HRESULT WriteInOneCall(IStream* stream, const std::string& bytes, const std::string& old) {
    const LARGE_INTEGER start{};
    HRESULT hr = stream->Seek(start, STREAM_SEEK_SET, nullptr);
    ULONG written = 0;
    if (SUCCEEDED(hr)) hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    if (SUCCEEDED(hr) && written != bytes.size()) hr = STG_E_WRITEFAULT;
    if (FAILED(hr) || bytes.size() >= old.size()) return hr;
    ULARGE_INTEGER size;
    size.QuadPart = bytes.size();
    hr = stream->SetSize(size);
    if (FAILED(hr) && SUCCEEDED(stream->Seek(start, STREAM_SEEK_SET, nullptr)))
        stream->Write(old.data(), static_cast<ULONG>(old.size()), &written);
    return hr;
}

}  // namespace

CSSPropertySet::Key CSSPropertySet::KeyOf(const VARIANT& given) {
    OwnedVariant key;
    if (FAILED(VariantCopyInd(key.Out(), &given))) throw CExceptionMessage("The key is not a name or an id.", E_INVALIDARG);
    Key result;
    if (key.vt == VT_BSTR) {
        if (key.bstrVal != nullptr) result.name.assign(key.bstrVal, SysStringLen(key.bstrVal));
        if (result.name.empty()) throw CExceptionMessage("The key is empty.", E_INVALIDARG);
        return result;
    }
    OwnedVariant id;
    if (FAILED(VariantChangeType(id.Out(), &key, 0, VT_UI4)))
        throw CExceptionMessage("The key is not a name or a property id.", DISP_E_TYPEMISMATCH);
    result.is_id = true;
    result.id = id.ulVal;
    return result;
}

void CSSPropertySet::RequireOpen() const {
    if (!open_) throw CExceptionMessage(kNotOpen, E_FAIL);
}

bool CSSPropertySet::Find(const Key& key, std::size_t* section, std::uint32_t* id) const {
    if (key.is_id) {
        if (set_.sections.empty() || key.id == propset::kDictionaryId ||
            propset::FindProperty(set_.sections[0], key.id) == nullptr)
            return false;
        *section = 0;
        *id = key.id;
        return true;
    }
    propset::PropertyAddress at;
    if (!propset::LocateProperty(set_, key.name, &at)) return false;
    *section = at.section;
    *id = at.id;
    return true;
}

const Property& CSSPropertySet::Named(const Key& key, std::size_t* section) const {
    std::uint32_t id = 0;
    if (!Find(key, section, &id)) {
        std::string text = "The property set " + Shown(stream_name_) + " has no property ";
        if (key.is_id) {
            text += "id " + std::to_string(key.id);
        } else {
            text += '"';
            text += Narrow(key.name);
            text += '"';
        }
        text += '.';
        throw CExceptionMessage(text, DISP_E_MEMBERNOTFOUND);
    }
    return *propset::FindProperty(set_.sections[*section], id);
}

void CSSPropertySet::Refresh() {
    bool exists = false;
    std::string bytes = ReadStored(storage_.get(), stream_name_, &exists);
    if (exists == exists_ && bytes == stored_) return;
    set_ = Decoded(bytes, exists, stream_name_, format_id_);
    stored_ = std::move(bytes);
    exists_ = exists;
}

void CSSPropertySet::Store(const PropertySet& changed) {
    std::string bytes;
    std::string error;
    if (!propset::EncodePropertySet(exists_ ? stored_ : std::string(), changed, &bytes, &error))
        throw CExceptionMessage("The property set " + Shown(stream_name_) + " cannot be written: " + error + ".",
                                E_INVALIDARG);
    PropertySet decoded;
    propset::DecodePropertySet(bytes, &decoded);

    // The whole rewrite is one group of changes on the file the set's
    // storage belongs to (wherever it lies below the root): one flush, or
    // none and the file as before. A storage whose file is not known gets no
    // group; the new bytes then go out in one write.
    ChangeGroup group(RootOf(storage_.get()).get());
    ComPtr<IStream> stream;
    HRESULT hr = exists_ ? storage_->OpenStream(stream_name_.c_str(), nullptr, kWriteMode, 0, stream.Out())
                         : storage_->CreateStream(stream_name_.c_str(), kWriteMode, 0, 0, stream.Out());
    if (SUCCEEDED(hr))
        hr = group.Grouped() ? Overwrite(stream.get(), bytes) : WriteInOneCall(stream.get(), bytes, stored_);
    stream.Reset();
    if (FAILED(hr)) throw HResultError(hr);
    group.End();
    stored_ = std::move(bytes);
    set_ = std::move(decoded);
    exists_ = true;
}

bool CSSPropertySet::Load(ComPtr<IStorage> storage, BSTR set, bool create) {
    std::u16string name = set != nullptr ? std::u16string(set, SysStringLen(set)) : u"";
    GUID format_id = GUID_NULL;
    if (!name.empty() && name[0] == u'{') {
        if (name.size() != 38 || FAILED(CLSIDFromString(name.c_str(), &format_id)))
            throw CExceptionMessage("\"" + Narrow(name) + "\" is not a braced format identifier.", E_INVALIDARG);
        name = propset::StreamNameOf(format_id);
    } else {
        if (name.empty()) throw CExceptionMessage("The set name is empty.", E_INVALIDARG);
        if (name[0] != u'\005') name = u"\005" + name;
        const std::optional<GUID> known = propset::FormatIdOfStreamName(name);
        format_id = known ? *known : GUID_NULL;
    }
    bool exists = false;
    std::string bytes = ReadStored(storage.get(), name, &exists);
    if (!exists && !create) return false;
    if (!exists && format_id == GUID_NULL)
        throw CExceptionMessage("The name " + Shown(name) + " is not one of a property set; it cannot be created.",
                                E_INVALIDARG);
    PropertySet decoded = Decoded(bytes, exists, name, format_id);
    root_link_ = RootLink(storage.get(), RootOf(storage.get()).get());
    storage_ = std::move(storage);
    stream_name_ = std::move(name);
    stored_ = std::move(bytes);
    exists_ = exists;
    set_ = std::move(decoded);
    format_id_ = set_.sections.empty() ? format_id : set_.sections[0].format_id;
    open_ = true;
    read_only_ = false;
    return true;
}

void CSSPropertySet::RequireWritable() const {
    if (read_only_)
        throw CExceptionMessage("The property set was read from a file opened for reading; open it through a "
                                "storage of a file opened for writing to change it.",
                                STG_E_ACCESSDENIED);
}

HRESULT CSSPropertySet::Open(IUnknown* ipStorage, BSTR bstrSet, VARIANT_BOOL bCreate) {
    if (ipStorage == nullptr) return E_POINTER;
    ComPtr<IStorage> storage;
    ComPtr<ISSStorage> wrapper;
    if (FAILED(ipStorage->QueryInterface(IID_IStorage, storage.OutVoid())) &&
        FAILED(ipStorage->QueryInterface(IID_ISSStorage, wrapper.OutVoid())))
        return E_NOINTERFACE;
    return Guarded([&] {
        if (!storage) {
            ComPtr<IUnknown> held;
            CallLibraryObject(wrapper.get(), IID_ISSStorage, [&] { return wrapper->get_StoragePtr(held.Out()); });
            ThrowIfFailed(held->QueryInterface(IID_IStorage, storage.OutVoid()));
        }
        if (!Load(storage, bstrSet, bCreate != VARIANT_FALSE)) {
            const std::u16string name = bstrSet != nullptr ? std::u16string(bstrSet, SysStringLen(bstrSet)) : u"";
            throw CExceptionMessage("The storage has no property set " + Shown(name) + ".", STG_E_FILENOTFOUND);
        }
        return S_OK;
    });
}

HRESULT CSSPropertySet::OpenFile(BSTR bstrFileName, BSTR bstrSet, VARIANT_BOOL* pbFound) {
    if (pbFound == nullptr) return E_POINTER;
    return Guarded([&] {
        const std::u16string path = bstrFileName != nullptr ? std::u16string(bstrFileName, SysStringLen(bstrFileName)) : u"";
        ComPtr<IStorage> root;
        ThrowIfFailed(StgOpenStorage(path.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, root.Out()));
        const bool found = Load(root, bstrSet, false);
        if (found) {
            storage_.Reset();  // the file is let go; the object keeps what it read
            read_only_ = true;
        } else {
            storage_.Reset();
            set_ = PropertySet{};
            stored_.clear();
            open_ = false;
        }
        *pbFound = found ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    });
}

HRESULT CSSPropertySet::get_StreamName(BSTR* pVal) {
    if (pVal == nullptr) return E_POINTER;
    return Guarded([&] {
        RequireOpen();
        *pVal = NewBstr(stream_name_);
        return S_OK;
    });
}

HRESULT CSSPropertySet::get_FormatId(BSTR* pVal) {
    if (pVal == nullptr) return E_POINTER;
    return Guarded([&] {
        RequireOpen();
        *pVal = NewBstr(GuidText(format_id_));
        return S_OK;
    });
}

HRESULT CSSPropertySet::get_CodePage(LONG* pVal) {
    if (pVal == nullptr) return E_POINTER;
    return Guarded([&] {
        RequireOpen();
        *pVal = set_.sections.empty() ? 0 : set_.sections[0].code_page;
        return S_OK;
    });
}

HRESULT CSSPropertySet::get_Damage(BSTR* pVal) {
    if (pVal == nullptr) return E_POINTER;
    return Guarded([&] {
        RequireOpen();
        std::string text;
        auto add = [&](const std::vector<std::string>& lines) {
            for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
        };
        add(set_.damage);
        for (const propset::Section& section : set_.sections) add(section.damage);
        *pVal = NewBstr(Utf8ToUtf16(text));
        return S_OK;
    });
}

HRESULT CSSPropertySet::get_Count(LONG* pVal) {
    if (pVal == nullptr) return E_POINTER;
    return Guarded([&] {
        RequireOpen();
        LONG count = 0;
        for (const propset::Section& section : set_.sections) {
            for (const Property& property : section.properties) count += property.id != propset::kDictionaryId;
        }
        *pVal = count;
        return S_OK;
    });
}

HRESULT CSSPropertySet::get_Properties(VARIANT* pVal) {
    if (pVal == nullptr) return E_POINTER;
    return Guarded([&] {
        RequireOpen();
        ULONG count = 0;
        for (const propset::Section& section : set_.sections) {
            for (const Property& property : section.properties) count += property.id != propset::kDictionaryId;
        }
        // Rows of five: the first dimension (the row) varies fastest.
        SAFEARRAYBOUND bounds[2] = {{count, 0}, {5, 0}};
        OwnedSafeArray rows(SafeArrayCreate(VT_VARIANT, 2, bounds));
        if (!rows) throw std::bad_alloc();
        {
            SafeArrayData data(rows.get());
            VARIANT* cells = static_cast<VARIANT*>(data.get());
            ULONG row = 0;
            for (std::size_t s = 0; s < set_.sections.size(); ++s) {
                for (const Property& property : set_.sections[s].properties) {
                    if (property.id == propset::kDictionaryId) continue;
                    VARIANT* field[5];
                    for (ULONG column = 0; column < 5; ++column) field[column] = &cells[row + count * column];
                    field[0]->vt = VT_I4;
                    field[0]->lVal = static_cast<LONG>(s);
                    field[1]->vt = VT_UI4;
                    field[1]->ulVal = property.id;
                    field[2]->bstrVal = NewBstr(propset::DisplayName(set_, s, property.id));
                    field[2]->vt = VT_BSTR;
                    field[3]->vt = VT_I4;
                    field[3]->lVal = property.value.type;
                    PropertyToVariant(property.value, propset::IsDurationProperty(set_, s, property.id), field[4]);
                    ++row;
                }
            }
        }
        pVal->parray = rows.release();
        pVal->vt = VT_ARRAY | VT_VARIANT;
        return S_OK;
    });
}

HRESULT CSSPropertySet::Exists(VARIANT varKey, VARIANT_BOOL* pbExists) {
    if (pbExists == nullptr) return E_POINTER;
    return Guarded([&] {
        RequireOpen();
        std::size_t section = 0;
        std::uint32_t id = 0;
        *pbExists = Find(KeyOf(varKey), &section, &id) ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    });
}

HRESULT CSSPropertySet::GetValue(VARIANT varKey, VARIANT* pvarValue) {
    if (pvarValue == nullptr) return E_POINTER;
    return Guarded([&] {
        RequireOpen();
        std::size_t section = 0;
        const Property& property = Named(KeyOf(varKey), &section);
        OwnedVariant value;
        PropertyToVariant(property.value, propset::IsDurationProperty(set_, section, property.id), value.Out());
        value.MoveTo(pvarValue);
        return S_OK;
    });
}

HRESULT CSSPropertySet::GetType(VARIANT varKey, LONG* plType) {
    if (plType == nullptr) return E_POINTER;
    return Guarded([&] {
        RequireOpen();
        std::size_t section = 0;
        *plType = Named(KeyOf(varKey), &section).value.type;
        return S_OK;
    });
}

HRESULT CSSPropertySet::SetValue(VARIANT varKey, VARIANT varValue, LONG lType) {
    return Guarded([&] {
        RequireOpen();
        RequireWritable();
        const Key key = KeyOf(varKey);
        if (lType < 0 || lType > 0xFFFF) throw CExceptionMessage("The type is not a VARTYPE.", E_INVALIDARG);
        Refresh();
        std::size_t section = 0;
        std::uint32_t id = 0;
        const bool found = Find(key, &section, &id);
        VARTYPE type = static_cast<VARTYPE>(lType);
        if (type == VT_EMPTY && found) type = propset::FindProperty(set_.sections[section], id)->value.type;
        std::uint32_t known = 0;
        const bool well_known = !key.is_id && !set_.sections.empty() &&
                                propset::WellKnownId(set_.sections[0].format_id, Narrow(key.name), &known);
        if (key.is_id) known = key.id;
        if (type == VT_EMPTY && (well_known || key.is_id))
            type = propset::WellKnownType(set_.sections.empty() ? format_id_ : set_.sections[0].format_id, known);
        if (type == VT_EMPTY) type = StoredTypeForVariant(varValue);
        if (type == VT_EMPTY)
            throw CExceptionMessage("The value has no property form (an object or an unknown type).",
                                    DISP_E_TYPEMISMATCH);
        const bool duration = found ? propset::IsDurationProperty(set_, section, id)
                                    : (well_known || key.is_id) && propset::IsDuration(format_id_, known);
        const propset::Value value = VariantToProperty(varValue, type, duration);
        PropertySet changed = exists_ ? set_ : propset::NewPropertySet(format_id_, propset::CodePageForNewSet(value));
        std::string error;
        const bool ok = key.is_id ? propset::SetProperty(&changed, 0, key.id, value, &error)
                                  : propset::SetByName(&changed, key.name, value, &error);
        if (!ok) throw CExceptionMessage("The property cannot be set: " + error + ".", E_INVALIDARG);
        Store(changed);
        return S_OK;
    });
}

HRESULT CSSPropertySet::Remove(VARIANT varKey) {
    return Guarded([&] {
        RequireOpen();
        RequireWritable();
        const Key key = KeyOf(varKey);
        Refresh();
        std::size_t section = 0;
        const Property& property = Named(key, &section);
        PropertySet changed = set_;
        std::string error;
        if (!propset::RemoveProperty(&changed, section, property.id, &error))
            throw CExceptionMessage("The property cannot be removed: " + error + ".", E_INVALIDARG);
        Store(changed);
        return S_OK;
    });
}
