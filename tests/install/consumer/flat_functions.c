/* A C program built against an install tree with only its pkg-config file
 * and <platform/tarvix_platform.h>: one real use of each family of flat
 * functions. Usage: flat_functions WORK_FOLDER. Prints one line per check;
 * exit status 0 when all pass. */
#include <platform/tarvix_platform.h>

#include <stdio.h>
#include <string.h>

/* Runs seven independent groups of checks between CoInitialize and CoUninitialize. Each
   expectation goes through check, which counts a miss here and carries on, so one failing group
   does not keep the later ones from running. Within a group, calls that depend on each other are
   joined with && so that a later call is skipped once an earlier one fails. compound_file and
   error_info also return early when the object they need was not made. main turns the count into
   the exit status. */
static int failures = 0;

static void check(int ok, const char* what) {
    printf("%s %s\n", ok ? "ok  " : "FAIL", what);
    if (!ok) ++failures;
}

/* Stops at the first difference or at the end of `a`, then compares the units reached: "ab"
   against "abc" ends on 0 and 'c', so they differ. Neither pointer may be null. */
static int same_text(const OLECHAR* a, const OLECHAR* b) {
    while (*a != 0 && *a == *b) ++a, ++b;
    return *a == *b;
}

/* UTF-8 path (ASCII here) to UTF-16. */
static void widen(const char* text, OLECHAR* out, size_t room) {
    size_t i = 0;
    /* `room` counts units, not bytes, and one is kept for the terminator, so 4096 units take at
       most 4095 characters. The unsigned char cast stops a byte above 0x7F from being
       sign-extended. */
    for (; text[i] != '\0' && i + 1 < room; ++i) out[i] = (OLECHAR)(unsigned char)text[i];
    out[i] = 0;
}

static void guid_text(void) {
    OLECHAR text[39];
    /* The count returned includes the terminator: 38 characters of braces, digits and hyphens plus
       one, which exactly fills the buffer. */
    check(StringFromGUID2(&IID_IStorage, text, 39) == 39 &&
              same_text(text, u"{0000000B-0000-0000-C000-000000000046}"),
          "StringFromGUID2 writes the braced form");
    CLSID back;
    check(CLSIDFromString(text, &back) == S_OK && memcmp(&back, &IID_IStorage, sizeof back) == 0,
          "CLSIDFromString reads it back");
}

static void strings_and_variants(void) {
    BSTR name = SysAllocString(u"Compound");
    /* The length prefix counts bytes without the terminator: 8 characters of two bytes each give
       16. */
    check(name != NULL && SysStringLen(name) == 8 && SysStringByteLen(name) == 16, "SysAllocString keeps the length");
    SysFreeString(name);

    VARIANT number, text;
    VariantInit(&number);
    VariantInit(&text);
    number.vt = VT_I4;
    number.lVal = 42;
    check(VariantChangeType(&text, &number, 0, VT_BSTR) == S_OK && text.vt == VT_BSTR &&
              same_text(text.bstrVal, u"42"),
          "VariantChangeType turns 42 into \"42\"");
    check(VariantClear(&text) == S_OK && text.vt == VT_EMPTY, "VariantClear frees the text");
}

static void arrays(void) {
    /* The arguments are the lower bound and the element count, so the valid indexes are 1, 2 and
       3, not 0 to 2. */
    SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 1, 3);
    LONG index = 3, value = 7, read = 0, lower = 0, upper = 0;
    check(array != NULL && SafeArrayGetDim(array) == 1, "SafeArrayCreateVector makes one dimension");
    check(SafeArrayPutElement(array, &index, &value) == S_OK && SafeArrayGetElement(array, &index, &read) == S_OK &&
              read == 7,
          "SafeArrayPutElement and SafeArrayGetElement agree");
    check(SafeArrayGetLBound(array, 1, &lower) == S_OK && SafeArrayGetUBound(array, 1, &upper) == S_OK &&
              lower == 1 && upper == 3,
          "bounds 1 to 3");
    /* One past the upper bound of 3, the nearest index that must be refused. */
    index = 4;
    check(SafeArrayGetElement(array, &index, &read) == DISP_E_BADINDEX, "an index past the end is refused");
    check(SafeArrayDestroy(array) == S_OK, "SafeArrayDestroy");
}

static void registry(void) {
    HKEY key = NULL;
    /* `size` goes in as the buffer's capacity, here the 4 bytes of a DWORD, and comes back as the
       bytes stored. */
    DWORD disposition = 0, stored = 1234, type = 0, read = 0, size = sizeof read;
    /* The disposition must say the key is new, so this fails if an earlier run left the key
       behind. */
    check(RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\InstallTest", 0, NULL, REG_OPTION_NON_VOLATILE,
                         KEY_ALL_ACCESS, NULL, &key, &disposition) == ERROR_SUCCESS &&
              disposition == REG_CREATED_NEW_KEY,
          "RegCreateKeyEx creates the key");
    check(RegSetValueEx(key, u"Count", 0, REG_DWORD, (const BYTE*)&stored, sizeof stored) == ERROR_SUCCESS &&
              RegQueryValueEx(key, u"Count", NULL, &type, (BYTE*)&read, &size) == ERROR_SUCCESS &&
              type == REG_DWORD && read == 1234,
          "a REG_DWORD value reads back");
    /* The handle is closed before the tree is deleted. RegDeleteTree with a subkey name removes
       that key itself as well as what is below it. */
    check(RegCloseKey(key) == ERROR_SUCCESS && RegDeleteTree(HKEY_CURRENT_USER, u"Software\\InstallTest") == ERROR_SUCCESS,
          "RegDeleteTree removes it");
    /* `key` still holds the closed handle's value going in, so the null test also demands that a
       failed open clears it. */
    check(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\InstallTest", 0, KEY_READ, &key) == ERROR_FILE_NOT_FOUND &&
              key == NULL,
          "the key is gone");
}

static void compound_file(const char* folder) {
    char path[4096];
    OLECHAR name[4096];
    snprintf(path, sizeof path, "%s/flat.cfb", folder);
    widen(path, name, sizeof name / sizeof name[0]);

    IStorage* root = NULL;
    IStream* stream = NULL;
    ULONG done = 0;
    /* STGM_CREATE replaces a file left by an earlier run. Without STGM_TRANSACTED the storage is
       in direct mode, so no Commit is needed. */
    check(StgCreateDocfile(name, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &root) == S_OK,
          "StgCreateDocfile");
    if (root == NULL) return;
    check(root->lpVtbl->CreateStream(root, u"Data", STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stream) == S_OK &&
              stream->lpVtbl->Write(stream, "hello", 5, &done) == S_OK && done == 5,
          "IStorage::CreateStream and IStream::Write through the method tables");
    /* Both objects are released before the file is examined and reopened, because the root was
       opened with exclusive sharing. */
    if (stream != NULL) stream->lpVtbl->Release(stream);
    root->lpVtbl->Release(root);

    check(StgIsStorageFile(name) == S_OK, "StgIsStorageFile knows it");
    /* Clears the released pointer, so that the null test after the open cannot pass on the old
       value. */
    root = NULL;
    check(StgOpenStorage(name, NULL, STGM_READ | STGM_SHARE_DENY_WRITE, NULL, 0, &root) == S_OK, "StgOpenStorage");
    if (root == NULL) return;
    IEnumSTATSTG* elements = NULL;
    STATSTG element;
    ULONG fetched = 0;
    check(root->lpVtbl->EnumElements(root, 0, NULL, 0, &elements) == S_OK &&
              elements->lpVtbl->Next(elements, 1, &element, &fetched) == S_OK && fetched == 1 &&
              same_text(element.pwcsName, u"Data") && element.type == STGTY_STREAM && element.cbSize.QuadPart == 5,
          "EnumElements lists the stream with its size");
    /* Next allocates the name with the COM task allocator and the caller owns it, but only when an
       element was fetched. */
    if (fetched == 1) CoTaskMemFree(element.pwcsName);
    if (elements != NULL) elements->lpVtbl->Release(elements);
    char bytes[8] = {0};
    stream = NULL;
    /* Asks for 8 bytes of a 5-byte stream: the short read must still return S_OK, with `done`
       giving the true count. */
    check(root->lpVtbl->OpenStream(root, u"Data", NULL, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream) == S_OK &&
              stream->lpVtbl->Read(stream, bytes, sizeof bytes, &done) == S_OK && done == 5 &&
              memcmp(bytes, "hello", 5) == 0,
          "the stream reads back");
    if (stream != NULL) stream->lpVtbl->Release(stream);
    root->lpVtbl->Release(root);
}

static void times(void) {
    /* The fields run year, month, day of week, day, so the 0 is a weekday that the conversion
       ignores. Converting back computes it from the date: 19 December 2026 gives 6, Saturday. */
    SYSTEMTIME when = {2026, 12, 0, 19, 14, 30, 5, 0}, back;
    FILETIME ticks;
    check(SystemTimeToFileTime(&when, &ticks) && FileTimeToSystemTime(&ticks, &back) && back.wYear == 2026 &&
              back.wDay == 19 && back.wSecond == 5 && back.wDayOfWeek == 6,
          "SystemTimeToFileTime and back (a Saturday)");
}

static void error_info(void) {
    ICreateErrorInfo* create = NULL;
    IErrorInfo* info = NULL;
    IErrorInfo* taken = NULL;
    BSTR description = NULL;
    /* `create` and `info` are two interfaces of one object, each holding its own reference. */
    check(CreateErrorInfo(&create) == S_OK && create->lpVtbl->SetDescription(create, u"it failed") == S_OK &&
              create->lpVtbl->QueryInterface(create, &IID_IErrorInfo, (void**)&info) == S_OK,
          "CreateErrorInfo");
    if (info == NULL) return;
    /* GetErrorInfo empties the slot and hands its reference to the caller, so `taken` is released
       separately from `info`. */
    check(SetErrorInfo(0, info) == S_OK && GetErrorInfo(0, &taken) == S_OK && taken != NULL &&
              taken->lpVtbl->GetDescription(taken, &description) == S_OK && same_text(description, u"it failed"),
          "the error object passes through the thread's slot");
    SysFreeString(description);
    if (taken != NULL) taken->lpVtbl->Release(taken);
    info->lpVtbl->Release(info);
    create->lpVtbl->Release(create);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: flat_functions WORK_FOLDER\n");
        return 2;
    }
    check(CoInitialize(NULL) == S_OK, "CoInitialize");
    guid_text();
    strings_and_variants();
    arrays();
    registry();
    compound_file(argv[1]);
    times();
    error_info();
    CoUninitialize();
    /* Status 1 means at least one check failed; 2 is kept for wrong usage. */
    return failures == 0 ? 0 : 1;
}
