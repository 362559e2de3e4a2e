#pragma once

#include <QStringList>
#include <QTimer>

#include <functional>

class MyMessageBox;
class QWidget;

// Closes (rejects) each modal dialog of the given class that shows up, after letting `look`
// see it, and remembers its class and message text; a stray dialog never hangs the run.
class ModalCatcher
{
public:
    explicit ModalCatcher(const char* className, std::function<void(QWidget*)> look = {});

    QStringList seen() const { return m_seen; }
    // The "messageLabel" text of each one that has such a label.
    QStringList texts() const { return m_texts; }

private:
    std::function<void(QWidget*)> m_look;
    QTimer m_timer;
    QStringList m_seen;
    QStringList m_texts;
};

// Runs `action` once on the message box that a modal loop shows next.
void whenMessageBoxShown(std::function<void(MyMessageBox*)> action);
