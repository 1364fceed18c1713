// A registry of its own for one test: TARVIX_REGISTRY_DIR points to a fresh
// temporary folder for the lifetime of the object.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

class TempRegistry {
public:
    TempRegistry() : FSaved(qgetenv("TARVIX_REGISTRY_DIR")) { qputenv("TARVIX_REGISTRY_DIR", FDir.path().toLocal8Bit()); }
    ~TempRegistry() { qputenv("TARVIX_REGISTRY_DIR", FSaved); }
    TempRegistry(const TempRegistry&) = delete;
    TempRegistry& operator=(const TempRegistry&) = delete;

    QString Path() const { return FDir.path(); }

private:
    QByteArray FSaved;
    QTemporaryDir FDir;
};
