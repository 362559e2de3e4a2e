#pragma once

#include <QLabel>
#include <QStringList>

// A label for text from the service: cleaned and bounded (DisplayText), cut with "…" to the
// width it is given and cut again whenever that changes, the whole text in its tool tip.
// While hidden it holds the whole cleaned text; it is cut when shown.
// It asks for no more than kHintWidth pixels and can shrink to a few, so a window never
// grows with a name. Until one of the set functions is called it is a plain QLabel, and
// setText() makes it one again (for the program's own texts).
class ElidedLabel : public QLabel
{
    Q_OBJECT

public:
    static constexpr int kHintWidth = 240;

    explicit ElidedLabel(QWidget* parent = nullptr);

    // One line.
    void setDisplayText(const QString& text);
    // One line each, each cut on its own.
    void setDisplayLines(const QStringList& lines);
    // Wrapped over as many lines as the label's height holds (at least one, at most
    // `maxLines`), the last one cut.
    void setWrappedText(const QString& text, int maxLines);
    // Back to a plain label showing `text` as it is.
    void setText(const QString& text);

    // The cleaned text, lines joined by "\n".
    QString displayText() const { return m_lines.join(QLatin1Char('\n')); }
    bool isElided() const { return m_elided; }
    bool isManaged() const { return m_managed; }

    // The widest the label asks to be (kHintWidth unless set).
    void setHintWidth(int width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Puts an elided label in the place of `label` (a form's), with its name, properties and
    // place in the layout, and deletes `label`.
    static ElidedLabel* replace(QLabel* label);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void manage(const QStringList& lines, const QString& full, int wrapLines, bool bounded);
    void relayout();
    QStringList wrapLines(int width, int lines, bool* cut) const;
    static bool cutByClean(const QString& text, const QString& shown);
    int textWidth() const;
    QSize frameExtra() const;

    QStringList m_lines;
    int m_wrapLines = 0;
    int m_hintWidth = kHintWidth;
    bool m_managed = false;
    bool m_elided = false;
    bool m_bounded = false; // cut before it was laid out
};
