#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QPixmap>
#include <QRect>

// The two-line item widget of a contact row: nick name and gender picture above a second
// line (status, address, "上线了"). The texts come from the network and are shown as plain
// text, cleaned and cut to the row.
//
// It lays out and paints its parts itself: a long list keeps one of these per row near the
// visible part, and child labels would each be polished and keep style rules of their own.
// Its colours are its own, so a row looks the same under every window's sheet; a sheet may
// still set them (qproperty-nickNameColor, qproperty-infoColor).
class MyLabel : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(QColor nickNameColor READ nickNameColor WRITE setNickNameColor)
    Q_PROPERTY(QColor infoColor READ infoColor WRITE setInfoColor)

public:
    MyLabel(const QString& nickName, int gender, const QString& info, QWidget* parent = nullptr);

    QString nickName() const { return m_nickName; }
    int gender() const { return m_gender; }
    QString info() const { return m_info; }

    // A new label with the same three values: a row's widget does not survive taking the
    // item out of its view, so a moved row gets a copy.
    MyLabel* copy(QWidget* parent = nullptr) const;

    // What the row shows at its present size: the texts cleaned and cut with "…", the places
    // they are drawn in, and the picture for the gender (null when there is none).
    QString shownNickName() const;
    QString shownInfo() const;
    QRect nickNameRect() const;
    QRect genderRect() const;
    QRect infoRect() const;
    QPixmap genderPicture() const;

    QColor nickNameColor() const { return m_nickNameColor; }
    void setNickNameColor(const QColor& color);
    QColor infoColor() const { return m_infoColor; }
    void setInfoColor(const QColor& color);

Q_SIGNALS:
    void focusInMylabelSig(MyLabel* label);
    void clickSig();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct Parts
    {
        QRect nick;
        QRect gender;
        QRect info;
        QString shownNick;
        QString shownInfo;
    };
    const Parts& parts() const;

    QString m_nickName;
    int m_gender;
    QString m_info;
    // Cleaned once; cut to the width at each layout.
    QString m_cleanNick;
    QString m_cleanInfo;
    QColor m_nickNameColor;
    QColor m_infoColor;
    // Laid out again when the place or the font (the skin's, known once polished) changes.
    mutable Parts m_parts;
    mutable QRect m_laidOutIn;
    mutable QFont m_laidOutFont;
    mutable bool m_laidOut = false;
};
