// Corvane: the compound-file editor.
// Usage: corvane [--read-only] [FILE] | --help | --version
//
// Initialises the apartment, names the application "Corvane", registers the
// Tarvix library installed beside the program for the user when no
// registration of it is visible (and says so when the registry cannot be
// read, naming the file and line), creates the main window with the
// first argument as its start file and runs the event loop.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

#include "editor/EditorImages.h"
#include "editor/FormMain.h"
#include "library/TARVIXLib_TLB.h"
#include "platform/base/com_ptr.h"
#include "platform/base/version.h"
#include "platform/com/com.h"
#include "platform/registry/registry.h"

namespace {

// What creating SSFile gives as things stand: REGDB_E_CLASSNOTREG when no
// registration of it is visible at all.
HRESULT ProbeLibrary() {
    ComPtr<IUnknown> probe;
    return CoCreateInstance(CLSID_SSFile, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, probe.OutVoid());
}

// Registers, through its DllRegisterServer, the first libtarvix.so.N found in
// the installed library folder or in ../lib (the build tree).
void RegisterInstalledLibrary() {
    const QDir programDir(QCoreApplication::applicationDirPath());
    for (const QString& candidate : {programDir.filePath(QStringLiteral("../" CORVANE_LIBRARY_FILE)),
                                     programDir.filePath(QStringLiteral("../lib/" CORVANE_LIBRARY_NAME))}) {
        if (!QFileInfo::exists(candidate)) continue;
        const QByteArray path = QFileInfo(candidate).canonicalFilePath().toLocal8Bit();
        void* module = dlopen(path.constData(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) continue;
        auto* registerServer = reinterpret_cast<HRESULT (*)()>(dlsym(module, "DllRegisterServer"));
        const HRESULT hr = registerServer != nullptr ? registerServer() : E_FAIL;
        dlclose(module);
        if (SUCCEEDED(hr)) return;
    }
}

}  // namespace

namespace {

const char kUsage[] =
    "Usage: corvane [--read-only] [FILE]\n"
    "Opens FILE, a compound file (.doc, .xls, .ppt, .msg, .msi, ...), in the\n"
    "Corvane editor; without FILE, the most recent file when the setting asks so.\n"
    "  --read-only  open FILE for reading only, shared with other readers\n"
    "  --help       print this text and exit\n"
    "  --version    print the version and exit\n"
    "A file whose name starts with '-' is given as ./-name.\n";

}  // namespace

int main(int argc, char** argv) {
    // Answered before any window-system connection, so they work anywhere.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("corvane %s\n", kTarvixVersion);
        return 0;
    }
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    QApplication::setApplicationVersion(QString::fromLatin1(kTarvixVersion));
    QApplication::setWindowIcon(ProgramIcon());
    // What is left once the toolkit has taken its own options (-platform...).
    QStringList arguments = QApplication::arguments();
    const bool readOnly = arguments.size() > 1 && arguments[1] == QStringLiteral("--read-only");
    if (readOnly) arguments.removeAt(1);
    if (arguments.size() > 2) {
        std::fprintf(stderr, "corvane: one file at a time\n%s", kUsage);
        return 2;
    }
    if (arguments.size() == 2 && arguments[1].startsWith(u'-')) {
        std::fprintf(stderr, "corvane: unknown option '%s'\n%s", arguments[1].toLocal8Bit().constData(), kUsage);
        return 2;
    }
    if (FAILED(CoInitialize(nullptr))) return 1;
    // Registers only where nothing is registered: a registration of the
    // user's or the system's, even a broken one, is theirs to mend.
    const HRESULT probe = ProbeLibrary();
    if (probe == REGDB_E_CLASSNOTREG) RegisterInstalledLibrary();
    if (probe == REGDB_E_READREGDB) {
        const QString trouble = QStringLiteral("The registry cannot be read: %1").arg(QString::fromStdString(RegLastErrorText()));
        std::fprintf(stderr, "corvane: %s\n", trouble.toLocal8Bit().constData());
        QMessageBox::warning(nullptr, QStringLiteral("Corvane"), trouble);
    }
    int result = 0;
    {
        TfrmMain window(arguments.size() > 1 ? arguments[1] : QString());
        window.SetStartReadOnly(readOnly);
        window.show();
        result = QApplication::exec();
    }
    CoFreeUnusedLibraries();
    CoUninitialize();
    return result;
}
