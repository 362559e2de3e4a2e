/*
 * Shows a form of rows, one per notice kind, each a plain-text count label beside a flat link
 * button, with texts and page paths taken from the kKinds table by kind. addNotice either rewrites
 * the label already shown for a kind or inserts a new row at the place that keeps kinds ascending;
 * m_counts and the layout rows stay in step, one entry per row in the same order. Each button sits
 * in m_group with its kind as id, so a click reaches buttonClickSlot with that kind, which builds
 * the address with target() and hands it to Desktop.
 */
#include "noticedetail.h"

#include "desktop.h"
#include "servicesettings.h"

#include <QButtonGroup>
#include <QDebug>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>

#include <iterator>

namespace {
// countText follows the number in the label, linkText is the button caption, and path is appended
// to the base address; an empty path means the kind has no page.
struct NoticeKind
{
    const char* countText;
    const char* linkText;
    const char* path;
};

// Indexed by kind; entry 0 is never used.
const NoticeKind kKinds[NoticeDetail::kLastKind + 1] = {
    {"", "", ""},
    {"位新粉丝，", "查看我的粉丝", "/home/friend/fans"},
    {"位新好友，", "查看我的好友", "/home/friend/list"},
    {"条新评论，", "查看评论", "/home/message/notice"},
    {"条新留言，", "查看留言", "/tarvel/guestbook.html"},
    {"条新回复，", "查看回复", "/home/message/notice"},
    {"条新转载，", "查看转载", "/home/message/notice"},
    {"条新分享，", "查看分享", "/home/message/notice"},
    {"个新礼物，", "查看礼物", "/home/gift/MyReceive"},
    {"条新好友请求，", "查看请求", "/home/message/demand#rt=1"},
    {"条新好友推荐，", "查看推荐", "/home/message/demand#rt=3"},
    {"条应用邀请，", "查看邀请", "/home/message/demand#rt=4"},
    {"条专区邀请，", "查看邀请", "/home/message/demand#rt=6"},
    {"", "", ""},
    {"位新赞，", "查看赞", "/home/message/notice"},
    {"位秀评论，", "查看秀评论", "/home/friend/fans"},
    {"", "", ""},
    {"位秀回复，", "查看秀回复", "/home/message/notice"},
};
// The guest book lives in the personal space, not on the site.
const int kSpaceKind = 4;

// Guards every table lookup, so entry 0 and anything past kLastKind are never read.
bool isKind(int kind)
{
    return kind >= NoticeDetail::kFirstKind && kind <= NoticeDetail::kLastKind;
}
} // namespace

NoticeDetail::NoticeDetail(QWidget* parent)
    : QWidget(parent)
    , m_layout(new QFormLayout(this))
    , m_group(new QButtonGroup(this))
{
    m_layout->setContentsMargins(10, 6, 10, 8);
    m_layout->setHorizontalSpacing(0);
    m_layout->setVerticalSpacing(0);
    m_layout->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connect(m_group, &QButtonGroup::idClicked, this, &NoticeDetail::buttonClickSlot);
}

void NoticeDetail::addNotice(int kind, int count)
{
    if (!isKind(kind))
        return;
    const NoticeKind& entry = kKinds[kind];
    // The count comes from the network: plain text only.
    const QString text = QStringLiteral("%1").arg(count) + QString::fromUtf8(entry.countText);
    // value() yields nullptr for a kind not yet shown, so a row is built only on a kind's first
    // count.
    if (QLabel* shown = m_counts.value(kind)) {
        shown->setText(text);
        return;
    }

    auto* button = new QPushButton(QString::fromUtf8(entry.linkText), this);
    button->setFlat(true);
    button->setProperty("module", QStringLiteral("superlink"));
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    // The kind as id is what idClicked passes on to buttonClickSlot.
    m_group->addButton(button, kind);

    auto* label = new QLabel(this);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);

    // In kind order: the row goes before the first kind above it.
    const auto above = m_counts.upperBound(kind);
    // Must be taken before the insert. Example: rows for kinds 1, 3 and 9; adding 5 finds 9 as the
    // first key above, at distance 2, so the row goes in at index 2, between 3 and 9.
    const int at = int(std::distance(m_counts.begin(), above));
    m_counts.insert(kind, label);
    m_layout->insertRow(at, label, button);
}

void NoticeDetail::setNotices(const QMap<int, int>& notices)
{
    for (auto it = notices.cbegin(); it != notices.cend(); ++it)
        addNotice(it.key(), it.value());
}

int NoticeDetail::rowCount() const
{
    return m_layout->rowCount();
}

QString NoticeDetail::target(int kind)
{
    // Table entries whose path is empty give an empty result, which buttonClickSlot then leaves
    // unopened.
    if (!isKind(kind) || !*kKinds[kind].path)
        return QString();
    // Read at every click, so a changed site or space address applies to rows already shown.
    const ServiceSettings settings = ServiceSettings::current();
    const QString base = kind == kSpaceKind ? settings.spaceUrl : settings.siteUrl;
    return base + QString::fromUtf8(kKinds[kind].path);
}

void NoticeDetail::buttonClickSlot(int kind)
{
    const QString url = target(kind);
    qDebug() << "buttonClickSlot->" << kind << url;
    if (!url.isEmpty())
        Desktop::openUrl(url);
}
