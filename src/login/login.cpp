#include "login.h"

#include "apppaths.h"
#include "clicklabel.h"
#include "clientsession.h"
#include "config.h"
#include "desktop.h"
#include "logininfo.h"
#include "mymessagebox.h"
#include "registry.h"
#include "requestmanager.h"
#include "secretstore.h"
#include "servicesettings.h"
#include "userinfo.h"

#include "ui_login.h"

#include <QDebug>
#include <QIcon>
#include <QPointer>
#include <QShowEvent>
#include <QTimer>

const QString Login::kPlaceholder = QStringLiteral("000000");

namespace {
const QString kLatestUser = QStringLiteral("latestuser");
const QString kAuthToken = QStringLiteral("authtoken");

// A refusal, or a failure the session could not name, is a wrong password; a service that
// could not be reached or answered nonsense is not.
QString failureText(RequestManager::Failure failure)
{
    if (failure == RequestManager::Failure::Refused || failure == RequestManager::Failure::None)
        return QStringLiteral("用户名或密码错误！");
    return QStringLiteral("无法连接服务器，请稍后再试！");
}
} // namespace

Login::Login(QWidget* parent)
    : QWidget(parent)
    , m_ui(new Ui::Login)
    , m_store(AppPaths::userDataDir())
    , m_secrets(new SecretStore(m_store, this))
    , m_pause(new QTimer(this))
{
    setAttribute(Qt::WA_StyledBackground, true);
    m_ui->setupUi(this);
    m_appkey = applicationKey();
    connect(m_secrets, &SecretStore::secretRead, this, &Login::secretReadSlot);

    m_store.ensureRoot();
    m_users = m_store.load();
    fillUserBox();

    connect(m_ui->lbl_regist, &ClickLabel::clickSig, this, &Login::registerSlot);
    connect(m_ui->lbl_forgetpwd, &ClickLabel::clickSig, this, &Login::forgetPwdSlot);
    connect(m_ui->edt_pwd, &QLineEdit::returnPressed, m_ui->btn_login, &QPushButton::click);

    // The pause keeps events flowing while the button shows that it is busy.
    m_pause->setSingleShot(true);
    m_pause->setInterval(kPauseMs);
    // A coarse timer may fire 5 % late: the pause is the form's, not a moment longer.
    m_pause->setTimerType(Qt::PreciseTimer);
    connect(m_pause, &QTimer::timeout, this, &Login::startSignIn);
}

void Login::setSession(ClientSession* session)
{
    if (m_session)
        disconnect(m_session, nullptr, this, nullptr);
    m_session = session;
    if (!session)
        return;
    connect(session, &ClientSession::webSignInFinished, this, &Login::handleResult);
    // A sign-in given up on the way (the user changed user meanwhile) never answers.
    connect(session, &ClientSession::signedOut, this, [this] {
        if (m_busy)
            endAttempt();
    });
}

ClientSession* Login::session()
{
    if (!m_session) {
        if (!m_ownSession)
            m_ownSession = new ClientSession(this);
        setSession(m_ownSession);
    }
    return m_session;
}

Login::~Login()
{
    m_users.clear();
    delete m_ui;
    qDebug() << "uninit";
}

void Login::fillUserBox()
{
    for (const auto& entry : m_users)
        m_ui->cmb_user->addItem(QIcon(), entry.first);
    // Adding to an empty box selects the first entry; only the latest user may be chosen.
    m_ui->cmb_user->setCurrentIndex(-1);
    m_ui->cmb_user->setEditText(QString());

    const QString latest = Registry::value(Registry::kalvoKey, kLatestUser).toString();
    m_storedToken = Registry::value(Registry::kalvoKey, kAuthToken).toString();

    connect(m_ui->cmb_user, &QComboBox::editTextChanged, this, &Login::on_cmb_user_textChanged);
    if (!latest.isEmpty())
        m_ui->cmb_user->setCurrentIndex(
            m_ui->cmb_user->findText(latest, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void Login::on_cmb_user_textChanged(const QString& arg1)
{
    // A remembered hash belongs to the name it was filled in for, never to the next one.
    forgetPlaceholder();
    m_awaitedName.clear();

    const auto it = m_users.find(arg1);
    if (it == m_users.end())
        return;
    m_current = it->second.get();
    m_ui->chk_auto->setChecked(Config::instance()->autoLogin());
    m_ui->chk_save->setChecked(m_current->autoSave());
    if (!m_current->autoSave())
        return;
    if (!m_current->pwd().isEmpty()) {
        offerStoredHash(m_current->pwd());
        return;
    }
    // Kept in the keyring: the field is filled when it answers.
    m_awaitedName = arg1;
    m_secrets->read(arg1);
}

void Login::offerStoredHash(const QString& hash)
{
    m_ui->edt_pwd->setText(kPlaceholder);
    m_pwdHash = hash;
    m_placeholder = true;
}

void Login::secretReadSlot(const QString& name, const QString& secret)
{
    if (secret.isEmpty())
        return;
    const auto it = m_users.find(name);
    if (it == m_users.end() || !it->second->autoSave())
        return;
    // Remembered for the next time the name is chosen, whatever happened meanwhile.
    if (it->second->pwd().isEmpty())
        it->second->setPwd(secret);
    // Never over what the user typed since, nor for a name the box no longer shows, nor
    // under a sign-in that has already taken the field.
    if (name != m_awaitedName || m_busy || m_ui->cmb_user->currentText() != name)
        return;
    m_awaitedName.clear();
    offerStoredHash(it->second->pwd());
}

void Login::forgetPlaceholder()
{
    if (!m_placeholder)
        return;
    m_placeholder = false;
    m_pwdHash.clear();
    m_ui->edt_pwd->clear();
}

void Login::on_edt_pwd_textEdited(const QString& arg1)
{
    Q_UNUSED(arg1)
    // From now on the typed text is what gets hashed.
    m_pwdHash.clear();
    m_placeholder = false;
    m_awaitedName.clear();
}

void Login::on_chk_auto_clicked(bool checked)
{
    if (checked)
        m_ui->chk_save->setChecked(true);
}

void Login::on_chk_save_clicked(bool checked)
{
    if (!checked)
        m_ui->chk_auto->setChecked(false);
}

void Login::beginAttempt()
{
    m_busy = true;
    m_ui->btn_login->setEnabled(false);
}

void Login::on_btn_login_clicked()
{
    if (m_busy)
        return;
    beginAttempt();
    m_pause->start();
}

void Login::startSignIn()
{
    const QString name = m_ui->cmb_user->currentText();
    if (!m_placeholder && m_pwdHash.isEmpty())
        m_pwdHash = CredentialStore::passwordHash(m_ui->edt_pwd->text());
    qDebug() << "Login::on_btn_login_clicked->" << name;
    ClientSession* current = session();
    if (current->step() != ClientSession::Step::SignedOut) {
        // Signed in already, or a sign-in of the same session is on its way.
        endAttempt();
        return;
    }
    current->signIn(name, m_pwdHash, m_appkey);
}

void Login::clearPassword()
{
    forgetPlaceholder();
    m_pwdHash.clear();
    m_ui->edt_pwd->clear();
    on_cmb_user_textChanged(m_ui->cmb_user->currentText());
}

void Login::removeSavedUser(const QString& name)
{
    const auto it = m_users.find(name);
    if (it != m_users.end()) {
        if (m_current == it->second.get())
            m_current = nullptr;
        m_users.erase(it);
    }
    const int index = m_ui->cmb_user->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0) {
        const bool shown = index == m_ui->cmb_user->currentIndex();
        m_ui->cmb_user->removeItem(index);
        // The box does not move on to another account by itself.
        if (shown) {
            m_ui->cmb_user->setCurrentIndex(-1);
            m_ui->cmb_user->setEditText(QString());
        }
    }
    m_secrets->remove(name);
    if (!m_store.remove(name))
        qDebug() << "Login::removeSavedUser cannot remove the folder->" << name;
}

void Login::focusFirstField()
{
    if (m_ui->cmb_user->currentText().isEmpty())
        m_ui->cmb_user->setFocus(Qt::OtherFocusReason);
    else
        m_ui->edt_pwd->setFocus(Qt::OtherFocusReason);
}

void Login::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        focusFirstField();
    // A window coming back from the task bar is not a new chance to sign in. The attempt
    // waits for the event loop, so the form is painted and the main window has finished
    // showing before it hears the result.
    if (!event->spontaneous())
        QTimer::singleShot(0, this, &Login::tryAutoLogin);
}

void Login::tryAutoLogin()
{
    if (m_busy || !isVisible())
        return;
    if (UserInfo::instance()->userid() != -1 || !m_current || !Config::instance()->autoLogin())
        return;
    if (session()->step() != ClientSession::Step::SignedOut)
        return;
    beginAttempt();
    qDebug() << "Login::autologin->" << m_ui->cmb_user->currentText();
    session()->autoSignIn(m_storedToken, m_appkey);
}

void Login::handleResult(bool ok)
{
    if (!m_busy)
        return; // a sign-in this form did not start
    QPointer<Login> self(this);
    Q_EMIT loginSignal(ok);
    if (!self)
        return;
    if (!ok)
        MyMessageBox::error(
            nullptr, QStringLiteral("系统提示"),
            failureText(m_session ? m_session->webSignInFailure() : RequestManager::Failure::None));
    else
        saveCredentials();
    if (!self)
        return;
    endAttempt();
}

void Login::endAttempt()
{
    m_pause->stop();
    m_ui->btn_login->setEnabled(true);
    m_busy = false;
}

void Login::saveCredentials()
{
    const QString name = m_ui->cmb_user->currentText();
    std::unique_ptr<LoginInfo>& slot = m_users[name];
    // Only an account kept with its password has a secret to take away; asking the keyring
    // at every other sign-in loaded its library on the way to the first contact row.
    const bool wasKept = slot && slot->autoSave();
    if (!slot)
        slot = std::make_unique<LoginInfo>();
    LoginInfo* info = slot.get();
    info->setAutoLogin(m_ui->chk_auto->isChecked());
    info->setAutoSave(m_ui->chk_save->isChecked());
    info->setName(name);
    const bool saved = m_store.save(*info);
    if (!saved)
        qDebug() << "Login::saveCredentials failed->" << name;
    // Only a hash the user asked to keep stays, in memory as in the keyring or the file.
    if (!info->autoSave()) {
        info->setPwd(QString());
        if (wasKept)
            m_secrets->remove(name);
    } else if (!m_pwdHash.isEmpty()) {
        info->setPwd(m_pwdHash);
        if (saved)
            m_secrets->write(name, m_pwdHash);
    }
    // Otherwise an automatic sign-in came before the keyring's answer: the kept hash stays.

    m_storedToken = UserInfo::instance()->authToken();
    Registry::setValue(Registry::kalvoKey, kLatestUser, name);
    Registry::setValue(Registry::kalvoKey, kAuthToken, m_storedToken);

    Config::instance()->setAutoLogin(m_ui->chk_auto->isChecked());
    Config::instance()->save();
}

void Login::openSitePage(const QString& path)
{
    QString base = ServiceSettings::current().registerUrl;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    Desktop::openUrl(base + path);
}

void Login::registerSlot(ClickLabel* label)
{
    Q_UNUSED(label)
    openSitePage(QStringLiteral("/user/register"));
}

void Login::forgetPwdSlot(ClickLabel* label)
{
    Q_UNUSED(label)
    openSitePage(QStringLiteral("/user/forgetpwd"));
}
