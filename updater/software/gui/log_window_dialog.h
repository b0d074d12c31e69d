#pragma once

#include <QDialog>
#include <QMessageLogContext>
#include <QString>

class QPushButton;
class QTextBrowser;

// The log list with its buttons "clear", "save output" and "hide log", titled as the tool's log.
// Closing it only hides it; key presses are ignored so that Escape and Return do nothing. A
// message of several lines shows, and is saved, as several lines.
class LogWindowDialog : public QDialog {
    Q_OBJECT

public:
    explicit LogWindowDialog(QWidget* parent);

    // Writes the list as plain text to path; false when the file cannot be opened for writing.
    bool save_to(QString const& path) const;
    // The box that tells the user that file_name could not be written.
    void show_save_error(QString const& file_name);
    // Lists the one line that tells why the list stays empty: messages are recorded only with
    // the option -l. Written nowhere else.
    void show_not_recording();

    QTextBrowser* text_browser;
    QPushButton* clear_button;
    QPushButton* save_button;
    QPushButton* hide_button;

public slots:
    // Appends one message to the list and writes it to the error stream; a fatal one then ends
    // the process.
    void outputMessage(QtMsgType type, QMessageLogContext const& context, QString const& msg);
    // Asks for a file name and saves the list there.
    void save();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void append_paragraph(QString const& text);
};
