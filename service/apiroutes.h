#pragma once

#include "records.h"

#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>
#include <regex>

class Installer;
class Router;
class Store;

namespace httplib {
struct Request;
struct Response;
} // namespace httplib

// Every operation under "/apps/veziror/": sign-in, lists, follows, cards, series and photos,
// version and installer, location. Each answer carries the keys the client reads, by their
// exact names. Operations that need a session take the "token" query parameter and act only
// for the account it belongs to.
class ApiRoutes
{
public:
    static constexpr const char* kPrefix = "/apps/veziror/";
    static constexpr int kMaxPageSize = 100;

    // Called on a web thread after a follow: follower, target, and whether it made them
    // friends. The message side turns it into notices.
    using FollowHook = std::function<void(qint64, qint64, bool)>;

    ApiRoutes(Store& store, const Installer& installer, quint16 msgPort);
    void install(Router& router);
    void setFollowHook(FollowHook hook) { m_followHook = std::move(hook); }
    // The offer's signature for "help/version" (hex); none: the answer has no "Signature".
    // Set before the web side starts.
    void setOfferSignature(const QString& signatureHex) { m_offerSignature = signatureHex; }

private:
    using Req = httplib::Request;
    using Res = httplib::Response;

    // Sends 400 when the application key is missing.
    bool checkAppKey(const Req& req, Res& res);
    // The token's account, or nullopt after sending 401.
    std::optional<qint64> authenticate(const Req& req, Res& res);
    std::optional<qint64> requireId(const Req& req, Res& res, const char* name);
    // (offset, limit) from "page"/"pagesize" (pages count from 1); nullopt after sending 400.
    std::optional<std::pair<int, int>> pageWindow(const Req& req, Res& res);

    void login(const Req& req, Res& res);
    void autologin(const Req& req, Res& res);
    void connectToken(const Req& req, Res& res);
    void follow(const Req& req, Res& res, bool add);
    void isConcerned(const Req& req, Res& res);
    void person(const Req& req, Res& res);
    void userCard(const Req& req, Res& res);
    void recents(const Req& req, Res& res);
    void pagedList(const Req& req, Res& res, int kind);
    void series(const Req& req, Res& res);
    void photos(const Req& req, Res& res);
    void version(const Req& req, Res& res);
    void upgrade(const Req& req, Res& res);
    void location(const Req& req, Res& res);
    void installLog(const Req& req, Res& res);

    void sendSession(const Req& req, Res& res, const UserRecord& user);
    QJsonObject connectTokenObject(const Req& req, qint64 userId);
    QJsonObject personObject(const Req& req, const UserRecord& user) const;

    Store& m_store;
    const Installer& m_installer;
    quint16 m_msgPort;
    FollowHook m_followHook;
    QString m_offerSignature;
};
