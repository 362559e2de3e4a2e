#pragma once

#include <QLabel>

// The two-line item widget of a contact row: nick name and gender picture above a second
// line (status, address, "上线了"). The texts come from the network and are shown as plain
// text.
class MyLabel : public QLabel
{
    Q_OBJECT

public:
    MyLabel(const QString& nickName, int gender, const QString& info, QWidget* parent = nullptr);

    QString nickName() const { return m_nickName; }
    int gender() const { return m_gender; }
    QString info() const { return m_info; }

    // A new label with the same three values: a row's widget does not survive taking the
    // item out of its view, so a moved row gets a copy.
    MyLabel* copy(QWidget* parent = nullptr) const;

Q_SIGNALS:
    void focusInMylabelSig(MyLabel* label);
    void clickSig();

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString m_nickName;
    int m_gender;
    QString m_info;
};
