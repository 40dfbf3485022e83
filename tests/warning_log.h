#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Collects the warnings logged while it lives, each as "<category>: <text>", so a
// test can check both the logger and the message, and that nothing else came.
class WarningLog
{
public:
    WarningLog()
    {
        current() = this;
        _previous = qInstallMessageHandler(&WarningLog::handle);
    }
    ~WarningLog()
    {
        qInstallMessageHandler(_previous);
        current() = nullptr;
    }
    WarningLog(const WarningLog &) = delete;
    WarningLog &operator=(const WarningLog &) = delete;

    QStringList take()
    {
        QStringList lines;
        lines.swap(_lines);
        return lines;
    }

private:
    static WarningLog *&current()
    {
        static WarningLog *log = nullptr;
        return log;
    }
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        WarningLog *log = current();
        if (log && type == QtWarningMsg) {
            log->_lines.append(QString::fromUtf8(context.category ? context.category : "default")
                               + QLatin1String(": ") + message);
            return;
        }
        if (log && log->_previous)
            log->_previous(type, context, message);
    }

    QtMessageHandler _previous = nullptr;
    QStringList _lines;
};
