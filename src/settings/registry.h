#pragma once

#include <QString>
#include <QVariant>

// The per-user registry store: key paths and value names as the Windows build uses them
// ("HKEY_CURRENT_USER\Software\kalvo", "latestuser"), kept in one owner-only INI file.
class Registry
{
public:
    static const QString kalvoKey;   // HKEY_CURRENT_USER\Software\kalvo
    static const QString desktopKey; // HKEY_CURRENT_USER\Control Panel\Desktop

    static QVariant value(const QString& key, const QString& name,
                          const QVariant& defaultValue = QVariant());
    static bool contains(const QString& key, const QString& name);
    // Returns false when the store could not be written.
    static bool setValue(const QString& key, const QString& name, const QVariant& value);
    static bool remove(const QString& key, const QString& name);
};
