#pragma once

#include <QByteArray>
#include <QList>

// Changes to the process environment that are undone, in reverse order, when the object goes.
class SavedEnvironment
{
public:
    SavedEnvironment() = default;
    ~SavedEnvironment();

    SavedEnvironment(const SavedEnvironment&) = delete;
    SavedEnvironment& operator=(const SavedEnvironment&) = delete;

    void set(const char* name, const QByteArray& value);
    void unset(const char* name);
    // Undoes every change now; the object then holds none.
    void restore();

private:
    void save(const char* name);

    struct Saved
    {
        QByteArray name;
        bool wasSet = false;
        QByteArray value;
    };
    QList<Saved> m_saved; // each variable changed, as it was before
};
