#include "mylabel.h"

#include "elidedlabel.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPixmap>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {
// Cut to the row's width: a long name neither widens the row nor the window.
ElidedLabel* textLabel(const QString& text, const QString& name, QWidget* parent)
{
    auto* label = new ElidedLabel(parent);
    label->setObjectName(name);
    label->setDisplayText(text);
    return label;
}
} // namespace

MyLabel::MyLabel(const QString& nickName, int gender, const QString& info, QWidget* parent)
    : QLabel(parent)
    , m_nickName(nickName)
    , m_gender(gender)
    , m_info(info)
{
    setMouseTracking(true);

    // Its colour comes from the skin: a sheet of its own would give every row's name a style
    // and caches of its own.
    auto* nick = textLabel(nickName, QStringLiteral("lbl_nickname"), this);
    auto* genderLabel = new QLabel(this);
    genderLabel->setObjectName(QStringLiteral("lbl_gender"));
    if (gender == 1)
        genderLabel->setPixmap(QPixmap(QStringLiteral(":/images/boy.png")));
    else if (gender == 2)
        genderLabel->setPixmap(QPixmap(QStringLiteral(":/images/girl.png")));

    auto* top = new QHBoxLayout;
    top->setSpacing(3);
    top->addWidget(nick);
    top->addWidget(genderLabel);
    top->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(6, 6, 6, 6);
    rows->setSpacing(1);
    rows->addLayout(top);
    rows->addWidget(textLabel(info, QStringLiteral("lbl_info"), this), 1);

    // Hover moves over a part would be dropped (the parts do not track the mouse); let the
    // whole row see them, and every click.
    for (QLabel* part : findChildren<QLabel*>())
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
}

MyLabel* MyLabel::copy(QWidget* parent) const
{
    return new MyLabel(m_nickName, m_gender, m_info, parent);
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
