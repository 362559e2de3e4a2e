/*
 * Registers the two picture routes on a Router. Each route parses ids from the regex captures,
 * loads records from the Store and answers with the PictureFactory's bytes or a 404.
 */
#include "pictureroutes.h"

#include "httpreply.h"
#include "photoschedule.h"
#include "picturefactory.h"
#include "router.h"
#include "store.h"

#include <httplib.h>

PictureRoutes::PictureRoutes(Store& store, PictureFactory& pictures)
    : m_store(store)
    , m_pictures(pictures)
{
}

void PictureRoutes::install(Router& router)
{
    router.add("GET", R"(/pics/face/(\d{1,19})\.png)",
               [this](const httplib::Request&, httplib::Response& res, const std::smatch& m) {
                   bool ok = false;
                   // Nineteen digits can exceed qint64. toLongLong then fails, and the request
                   // gets a 404 just like an unknown id.
                   const qint64 id = QString::fromStdString(m[1].str()).toLongLong(&ok);
                   const std::optional<UserRecord> user = ok ? m_store.userById(id) : std::nullopt;
                   if (!user) {
                       HttpReply::error(res, 404, QStringLiteral("no such face"));
                       return;
                   }
                   HttpReply::bytes(res, m_pictures.face(*user), "image/png");
               });
    router.add(
        "GET", R"(/pics/(small|middle|big)/(\d{1,9})/(\d{4})\.jpg)",
        [this](const httplib::Request&, httplib::Response& res, const std::smatch& m) {
            const std::string size = m[1].str();
            // The route's regex admits only three words, so anything other than small or middle is
            // big.
            const PictureFactory::Kind kind = size == "small"    ? PictureFactory::Kind::Small
                                              : size == "middle" ? PictureFactory::Kind::Middle
                                                                 : PictureFactory::Kind::Big;
            const std::optional<int> minute =
                PhotoSchedule::parseCompactMinute(QString::fromStdString(m[3].str()));
            const std::optional<SeriesRecord> series =
                m_store.seriesById(QString::fromStdString(m[2].str()).toInt());
            const QList<ModelRecord> models =
                series ? m_store.models(series->id) : QList<ModelRecord>();
            // An unknown series yields an empty model list. A missing series and a series without
            // models therefore both answer 404 here.
            if (!minute || models.isEmpty()) {
                HttpReply::error(res, 404, QStringLiteral("no such photo"));
                return;
            }
            // Models take turns by minute: with three models, minute 754 picks index 754 % 3 = 1.
            const ModelRecord& model = models.at(PhotoSchedule::pick(*minute, int(models.size())));
            HttpReply::bytes(res, m_pictures.photo(*series, model, *minute, kind), "image/jpeg");
        });
}
