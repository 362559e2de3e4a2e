#pragma once

#include "savedenvironment.h"

#include <QString>
#include <QTemporaryDir>

// A home of the test's own: VEREDOD_HOME (the data root), HOME and the XDG config, cache and
// data folders all point into one temporary folder, so that nothing the program writes lands
// in the user's files. The environment is restored when the object goes; only one should
// live at a time.
class IsolatedHome
{
public:
    IsolatedHome();
    ~IsolatedHome();

    IsolatedHome(const IsolatedHome&) = delete;
    IsolatedHome& operator=(const IsolatedHome&) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

    // VEREDOD_HOME: "data" below the folder.
    QString dataRoot() const;
    // XDG_CONFIG_HOME, XDG_CACHE_HOME: "config" and "cache" below the folder.
    QString configDir() const;
    QString cacheDir() const;

    // Writes the data root's service.ini with only RestHost, as a deployment pointing the
    // program at `restHost` ("127.0.0.1:<port>") would; false when it cannot be written.
    bool writeServiceSettings(const QString& restHost) const;

private:
    void set(const char* name, const QString& value);

    QTemporaryDir m_dir;
    SavedEnvironment m_environment;
};
