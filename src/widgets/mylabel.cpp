#include "mylabel.h"

#include "displaytext.h"
#include "elidedlabel.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QLayoutItem>
#include <QMouseEvent>
#include <QPainter>
#include <QSpacerItem>
#include <QStyle>
#include <QtMath>

namespace {
const QChar kEllipsis(0x2026);

// A place in the row as a label would take it in a layout (its size hints, a preferred size
// policy), so the row's parts sit where the labels it once held sat.
class PartItem : public QLayoutItem
{
public:
    PartItem(const QSize& hint, const QSize& minimum)
        : m_hint(hint)
        , m_minimum(minimum)
    {
    }

    QSize sizeHint() const override { return m_hint; }
    QSize minimumSize() const override { return m_minimum; }
    QSize maximumSize() const override { return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX); }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool isEmpty() const override { return false; }
    void setGeometry(const QRect& rect) override { m_rect = rect; }
    QRect geometry() const override { return m_rect; }

private:
    QSize m_hint;
    QSize m_minimum;
    QRect m_rect;
};

// A line of text as an elided label asks for it: its whole width (rounded up, so it is not
// cut at its own size) up to the hint width, shrinking to the "…".
PartItem* textItem(const QString& text, const QFont& font)
{
    const QFontMetrics metrics(font);
    const QSize hint(
        qMin(qCeil(QFontMetricsF(font).horizontalAdvance(text)) + 1, ElidedLabel::kHintWidth),
        metrics.height());
    return new PartItem(
        hint, QSize(qMin(hint.width(), metrics.horizontalAdvance(kEllipsis)), hint.height()));
}

void drawLine(QPainter& painter, const QRect& rect, const QString& text, const QColor& color)
{
    if (text.isEmpty() || rect.isEmpty())
        return;
    // As a label draws plain text: aligned and shaped by the text's own direction.
    const bool rightToLeft = text.isRightToLeft();
    const int flags = int(QStyle::visualAlignment(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight,
                                                  Qt::AlignLeft | Qt::AlignVCenter)) |
                      (rightToLeft ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight);
    painter.save();
    painter.setClipRect(rect);
    painter.setPen(color);
    painter.drawText(rect, flags, text);
    painter.restore();
}
} // namespace

MyLabel::MyLabel(const QString& nickName, int gender, const QString& info, QWidget* parent)
    : QLabel(parent)
    , m_nickName(nickName)
    , m_gender(gender)
    , m_info(info)
    , m_cleanNick(DisplayText::clean(nickName))
    , m_cleanInfo(DisplayText::clean(info))
    , m_nickNameColor(255, 0, 88)
    , m_infoColor(0x6B, 0x75, 0x88)
{
    setMouseTracking(true);
}

MyLabel* MyLabel::copy(QWidget* parent) const
{
    auto* label = new MyLabel(m_nickName, m_gender, m_info, parent);
    label->m_nickNameColor = m_nickNameColor;
    label->m_infoColor = m_infoColor;
    return label;
}

QPixmap MyLabel::genderPicture() const
{
    // Loaded through the pixmap cache: every row shares the same two pictures.
    if (m_gender == 1)
        return QPixmap(QStringLiteral(":/images/boy.png"));
    if (m_gender == 2)
        return QPixmap(QStringLiteral(":/images/girl.png"));
    return QPixmap();
}

void MyLabel::setNickNameColor(const QColor& color)
{
    m_nickNameColor = color;
    update();
}

void MyLabel::setInfoColor(const QColor& color)
{
    m_infoColor = color;
    update();
}

QString MyLabel::shownNickName() const
{
    return parts().shownNick;
}

QString MyLabel::shownInfo() const
{
    return parts().shownInfo;
}

QRect MyLabel::nickNameRect() const
{
    return parts().nick;
}

QRect MyLabel::genderRect() const
{
    return parts().gender;
}

QRect MyLabel::infoRect() const
{
    return parts().info;
}

const MyLabel::Parts& MyLabel::parts() const
{
    // The font is the skin's once polished.
    const_cast<MyLabel*>(this)->ensurePolished();
    const QRect area = contentsRect();
    if (m_laidOut && area == m_laidOutIn && font() == m_laidOutFont)
        return m_parts;

    // The name, its picture and a spring in one line, the second line below taking what is
    // left; the same box layout the row's labels had, over places instead of widgets.
    const QFont shownFont = font();
    const QFontMetrics metrics(shownFont);
    auto* nick = textItem(m_cleanNick, shownFont);
    const QPixmap picture = genderPicture();
    // A label without a picture or text asks for one average character.
    const QSize pictureHint = picture.isNull() ? QSize(metrics.averageCharWidth(), metrics.height())
                                               : picture.deviceIndependentSize().toSize();
    auto* gender = new PartItem(pictureHint, pictureHint);
    auto* info = textItem(m_cleanInfo, shownFont);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(3);
    top->addItem(nick);
    top->addItem(gender);
    top->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

    QVBoxLayout rows;
    rows.setContentsMargins(6, 6, 6, 6);
    rows.setSpacing(1);
    rows.addLayout(top);
    rows.addItem(info);
    rows.setStretch(1, 1);
    rows.setGeometry(area);

    m_parts.nick = nick->geometry();
    m_parts.gender = gender->geometry();
    m_parts.info = info->geometry();
    m_parts.shownNick = metrics.elidedText(m_cleanNick, Qt::ElideRight, m_parts.nick.width());
    m_parts.shownInfo = metrics.elidedText(m_cleanInfo, Qt::ElideRight, m_parts.info.width());
    m_laidOutIn = area;
    m_laidOutFont = shownFont;
    m_laidOut = true;
    return m_parts;
}

void MyLabel::paintEvent(QPaintEvent*)
{
    const Parts& shown = parts();
    QPainter painter(this);
    drawLine(painter, shown.nick, shown.shownNick, m_nickNameColor);
    const QPixmap picture = genderPicture();
    if (!picture.isNull() && !shown.gender.isEmpty()) {
        painter.save();
        painter.setClipRect(shown.gender);
        style()->drawItemPixmap(
            &painter, shown.gender,
            int(QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter)),
            picture);
        painter.restore();
    }
    drawLine(painter, shown.info, shown.shownInfo, m_infoColor);
}

void MyLabel::mouseMoveEvent(QMouseEvent* event)
{
    Q_EMIT focusInMylabelSig(this);
    QLabel::mouseMoveEvent(event);
}

void MyLabel::mouseReleaseEvent(QMouseEvent* event)
{
    Q_EMIT clickSig();
    QLabel::mouseReleaseEvent(event);
}
