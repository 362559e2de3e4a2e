#pragma once

#include <QString>

// The one place that answers "where": the data root (config.ini, UserData/, logs/, the
// downloaded installer, service.ini), the picture cache and the per-user registry store.
//
// The data root is the executable's folder; when that is not writable or is an installed
// layout it is the user's data folder; VEREDOD_HOME overrides both.
//
// Two layouts: the build folder keeps the program's modules beside the executable; an
// installed one keeps them in a private library folder, <prefix>/lib/veredod beside
// <prefix>/bin. Both are found from the executable's own path only.
class AppPaths
{
public:
    static QString executableDir();
    static QString dataRoot();
    // Where the program's modules (the message sound) and plug-ins are.
    static QString moduleDir();
    static QString configFile();
    static QString serviceFile();
    static QString logsDir();
    static QString userDataDir();
    static QString pluginsDir();
    static QString dataFile(const QString& name);

    // Picture cache ("face", "girls" below it) in the user's cache folder.
    static QString cacheDir();
    // The per-user registry store (an INI file in the user's config folder).
    static QString registryFile();

    // The answers above for a given executable folder, without VEREDOD_HOME.
    static bool isInstalledLayout(const QString& executableDir);
    static QString moduleDirFor(const QString& executableDir);
    static QString defaultDataRootFor(const QString& executableDir);

    // Creates the folder (and its parents) and restricts it to its owner.
    static bool makePrivateDir(const QString& path);
    // Restricts an existing file to its owner (read and write).
    static bool makePrivateFile(const QString& path);

    // Forget the cached data root, so that a test can point VEREDOD_HOME elsewhere.
    static void reset();
};
