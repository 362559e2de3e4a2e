/*
 * Saves each variable's prior state before set() or unset() changes it. restore() replays the
 * saved states newest first, so a variable changed twice returns to its state before the first
 * change.
 */
#include "savedenvironment.h"

SavedEnvironment::~SavedEnvironment()
{
    restore();
}

void SavedEnvironment::restore()
{
    for (auto it = m_saved.crbegin(); it != m_saved.crend(); ++it) {
        if (it->wasSet)
            qputenv(it->name.constData(), it->value);
        else
            qunsetenv(it->name.constData());
    }
    m_saved.clear();
}

void SavedEnvironment::set(const char* name, const QByteArray& value)
{
    save(name);
    qputenv(name, value);
}

void SavedEnvironment::unset(const char* name)
{
    save(name);
    qunsetenv(name);
}

void SavedEnvironment::save(const char* name)
{
    m_saved.append({QByteArray(name), qEnvironmentVariableIsSet(name), qgetenv(name)});
}
