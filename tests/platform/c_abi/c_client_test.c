/* A client written in C: it includes no header of the platform and declares
 * the functions it calls the way a C program or a foreign-function interface
 * does, with pointers where the C++ headers have references. Linking proves
 * the names are plain; the calls prove the signatures agree. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

typedef int32_t HRESULT;
typedef uint16_t OLECHAR;
typedef OLECHAR* BSTR;
typedef struct {
    uint32_t Data1;
    uint16_t Data2, Data3;
    uint8_t Data4[8];
} GUID;
/* The 16-byte `pad` fixes the size of the union whichever member is in use, so the structure is 8
   + 16 = 24 bytes. A callee that treats the pointer as a full-size variant then stays inside the
   client's variable. */
typedef struct {
    uint16_t vt, r1, r2, r3;
    union {
        int32_t lVal;
        BSTR bstrVal;
        uint64_t pad[2];
    } u;
} VARIANT;
typedef struct RegistryKey* HKEY;
/* An interface pointer: a pointer to a pointer to its method table. */
typedef struct Unknown {
    const struct UnknownVtbl* vtbl;
} Unknown;
/* The order of these members is the contract: a call picks its function by position in the table,
   so moving Release from third place would call something else. */
struct UnknownVtbl {
    HRESULT (*QueryInterface)(Unknown*, const GUID*, void**);
    uint32_t (*AddRef)(Unknown*);
    uint32_t (*Release)(Unknown*);
};

HRESULT CoInitialize(void* reserved);
void CoUninitialize(void);
void* CoTaskMemAlloc(size_t cb);
void CoTaskMemFree(void* pv);
BSTR SysAllocStringLen(const OLECHAR* text, uint32_t length);
uint32_t SysStringLen(BSTR text);
void SysFreeString(BSTR text);
void VariantInit(VARIANT* v);
HRESULT VariantClear(VARIANT* v);
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, uint16_t flags, uint16_t vt);
int StringFromGUID2(const GUID* guid, OLECHAR* buffer, int cch);
HRESULT CLSIDFromString(const OLECHAR* text, GUID* out);
HKEY RegRootKey(unsigned index);
int32_t RegSetValueEx(HKEY key, const OLECHAR* name, uint32_t reserved, uint32_t type, const uint8_t* data,
                      uint32_t size);
int32_t RegQueryValueEx(HKEY key, const OLECHAR* name, uint32_t* reserved, uint32_t* type, uint8_t* data,
                        uint32_t* size);
int32_t RegCreateKeyEx(HKEY key, const OLECHAR* sub_key, uint32_t reserved, const OLECHAR* class_name,
                       uint32_t options, uint32_t sam, void* security, HKEY* result, uint32_t* disposition);
int32_t RegCloseKey(HKEY key);
/* The result is declared as a plain Unknown because every COM interface begins with these three
   methods, and Release is all that is needed here. */
HRESULT StgCreateDocfile(const OLECHAR* name, uint32_t mode, uint32_t reserved, Unknown** storage);
HRESULT StgIsStorageFile(const OLECHAR* name);

enum { VT_I4 = 3, VT_BSTR = 8, REG_SZ = 1, KEY_ALL_ACCESS = 0xF003F };
enum { STGM_READWRITE = 0x2, STGM_SHARE_EXCLUSIVE = 0x10, STGM_CREATE = 0x1000 };
#define S_OK 0
#define S_FALSE 1

static int passed, failed;

static void Check(int ok, const char* what) {
    if (ok) {
        ++passed;
    } else {
        ++failed;
        printf("FAILED: %s\n", what);
    }
}

/* ASCII to UTF-16 into a buffer of 256 units. */
static const OLECHAR* Wide(const char* text, OLECHAR* buffer) {
    size_t i = 0;
    /* Stopping at 255 leaves the last unit for the terminator. Widening byte by byte is right for
       ASCII only. The buffer is returned so that a call can stand as an argument, and its text
       lasts until the buffer is next filled. */
    for (; text[i] != '\0' && i < 255; ++i) buffer[i] = (OLECHAR)text[i];
    buffer[i] = 0;
    return buffer;
}

int main(int argc, char** argv) {
    OLECHAR a[256], b[256];
    /* Exit status 2 keeps a wrong command line apart from status 1, which means failed checks. */
    if (argc < 2) {
        printf("usage: c_client_test FOLDER\n");
        return 2;
    }

    Check(CoInitialize(NULL) == S_OK, "CoInitialize");

    /* The string passes to `from` below and is freed there by VariantClear, so it needs no
       SysFreeString of its own. */
    BSTR text = SysAllocStringLen(Wide("12345", a), 5);
    Check(text != NULL && SysStringLen(text) == 5, "SysAllocStringLen and SysStringLen");

    VARIANT from, to;
    VariantInit(&from);
    VariantInit(&to);
    from.vt = VT_BSTR;
    from.u.bstrVal = text;
    /* The conversion goes into a separate variant, so `from` still owns its text and must be
       cleared. `to` ends up holding a plain integer and owns nothing. */
    Check(VariantChangeType(&to, &from, 0, VT_I4) == S_OK && to.vt == VT_I4 && to.u.lVal == 12345,
          "VariantChangeType of text to a number");
    Check(VariantClear(&from) == S_OK && from.vt == 0, "VariantClear frees the string");

    const GUID guid = {0xFFDCB081, 0x799B, 0x11D3, {0x86, 0x6E, 0x1E, 0x82, 0x56, 0x00, 0x00, 0x00}};
    GUID parsed;
    /* Starting from zeros makes a parse that stores nothing fail the comparison with `guid`. */
    memset(&parsed, 0, sizeof parsed);
    /* 39 counts 32 hex digits, 4 dashes, 2 braces and the terminator. The text stays in `a` for
       the next check, so nothing may refill `a` in between. */
    Check(StringFromGUID2(&guid, a, 39) == 39, "StringFromGUID2");
    Check(CLSIDFromString(a, &parsed) == S_OK && memcmp(&parsed, &guid, sizeof guid) == 0, "CLSIDFromString");

    HKEY key = NULL;
    Check(RegCreateKeyEx(RegRootKey(1), Wide("Software\\CClient", a), 0, NULL, 0, KEY_ALL_ACCESS, NULL, &key, NULL) == 0,
          "RegCreateKeyEx");
    /* Registry sizes are in bytes, not characters: two letters and a terminator of 2 bytes each
       make 6. */
    const OLECHAR value[] = {'o', 'k', 0};
    Check(RegSetValueEx(key, Wide("Name", a), 0, REG_SZ, (const uint8_t*)value, sizeof value) == 0, "RegSetValueEx");
    OLECHAR read[8];
    /* `size` goes in as the capacity, 16 bytes, and comes back as the size of the stored data, 6. */
    uint32_t type = 0, size = sizeof read;
    Check(RegQueryValueEx(key, Wide("Name", a), NULL, &type, (uint8_t*)read, &size) == 0 && type == REG_SZ &&
              size == sizeof value && read[0] == 'o' && read[1] == 'k',
          "RegQueryValueEx");
    RegCloseKey(key);

    char path[1024];
    snprintf(path, sizeof path, "%s/from-c.cfb", argv[1]);
    Unknown* storage = NULL;
    Check(StgCreateDocfile(Wide(path, b), STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE, 0, &storage) == S_OK &&
              storage != NULL,
          "StgCreateDocfile");
    /* A result of 0 shows that this was the only reference. It also ends the exclusive opening
       before the file is examined by name below. */
    if (storage != NULL) Check(storage->vtbl->Release(storage) == 0, "Release through the method table");
    Check(StgIsStorageFile(Wide(path, b)) == S_OK, "StgIsStorageFile on the new file");

    void* block = CoTaskMemAlloc(16);
    Check(block != NULL, "CoTaskMemAlloc");
    CoTaskMemFree(block);
    CoUninitialize();

    printf("%d passed, %d failed\n", passed, failed);
    /* The exit status carries the outcome to whatever ran the program, so one failed check is
       enough to fail the run. */
    return failed == 0 ? 0 : 1;
}
