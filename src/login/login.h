#pragma once

#include "credentialstore.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class ClickLabel;
class ClientSession;
class LoginInfo;
class QTimer;
class SecretStore;

namespace Ui {
class Login;
}

// The sign-in form that the main window shows while nobody is signed in. It offers the
// accounts that signed in here before, can stand in a remembered password hash for the
// typed password, signs in automatically with the stored token, and reports each attempt
// once with loginSignal().
class Login : public QWidget
{
    Q_OBJECT

public:
    // The text shown in the password field for a remembered hash; never hashed or sent.
    static const QString kPlaceholder;

    // How long the button shows that it is busy before the sign-in starts.
    static constexpr int kPauseMs = 500;

    explicit Login(QWidget* parent = nullptr);
    ~Login() override;

    // The session that signs in; a private one until set. Not owned.
    void setSession(ClientSession* session);
    ClientSession* session();

    // Runs for every change of the name box's text (selection or typing). A combo box has no
    // textChanged signal, so it is connected by hand rather than by name.
    void on_cmb_user_textChanged(const QString& arg1);

    // Keyboard first: the name box, or the password box when a remembered name is filled in.
    void focusFirstField();
    // After a sign-out: the typed password goes; a remembered one is offered again.
    void clearPassword();
    // Forgets a remembered account: its entry in the name box, its folder and its password,
    // in the keyring as in the file.
    void removeSavedUser(const QString& name);

Q_SIGNALS:
    // Once per sign-in attempt, manual or automatic, before the credentials are saved.
    void loginSignal(bool ok);

private Q_SLOTS:
    void on_chk_auto_clicked(bool checked);
    void on_chk_save_clicked(bool checked);
    void on_btn_login_clicked();
    void on_edt_pwd_textEdited(const QString& arg1);
    void registerSlot(ClickLabel* label);
    void forgetPwdSlot(ClickLabel* label);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fillUserBox();
    void tryAutoLogin();
    void beginAttempt();
    void startSignIn();
    void handleResult(bool ok);
    // The button is free again for the next attempt.
    void endAttempt();
    void saveCredentials();
    void forgetPlaceholder();
    void offerStoredHash(const QString& hash);
    void secretReadSlot(const QString& name, const QString& secret);
    static void openSitePage(const QString& path);

    Ui::Login* m_ui;
    CredentialStore m_store;
    SecretStore* m_secrets;
    SavedUsers m_users;
    QString m_appkey;
    QString m_storedToken;
    LoginInfo* m_current = nullptr;
    QString m_pwdHash;
    // The password field shows kPlaceholder for m_pwdHash rather than typed text.
    bool m_placeholder = false;
    // The name whose keyring answer may still fill the password field: cleared when the name
    // changes or the user types a password meanwhile.
    QString m_awaitedName;
    // A sign-in is under way; a second click or show must not start another.
    bool m_busy = false;
    QTimer* m_pause;
    QPointer<ClientSession> m_session;
    ClientSession* m_ownSession = nullptr;
};
