#pragma once

#include "entity.h"

#include <QObject>
#include <QString>

// One remembered account of the login form: name, password hash and its two check boxes.
class LoginInfo : public QObject, public Entity
{
    Q_OBJECT
public:
    explicit LoginInfo(QObject* parent = nullptr);

    QString name() const { return m_name; }
    QString pwd() const { return m_pwd; }
    bool autoSave() const { return m_autoSave; }
    bool autoLogin() const { return m_autoLogin; }

    void setName(const QString& name) { m_name = name; }
    void setPwd(const QString& pwd) { m_pwd = pwd; }
    void setAutoSave(bool on) { m_autoSave = on; }
    void setAutoLogin(bool on) { m_autoLogin = on; }

private:
    QString m_name;
    QString m_pwd;
    bool m_autoSave = false;
    bool m_autoLogin = false;
};
