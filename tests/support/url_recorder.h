#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// Stands in for the desktop's handler: install it with
// QDesktopServices::setUrlHandler("file", &recorder, "open").
class UrlRecorder : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.append(url); }
};
