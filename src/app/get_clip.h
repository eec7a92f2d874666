#pragma once

#include "clip/clip_facts.h"

#include <QObject>

class Mywindow;
class ProbeRun;

// The facts of the current clip and the FFprobe run that fills them. Created
// by each load; the window keeps exactly one and hands on to resumeload when
// the probe has been read.
class GetClip : public QObject, public ClipFacts
{
    Q_OBJECT

public:
    GetClip(Mywindow &controller, const QString &path);
    ~GetClip() override;

    // Gives the probe up: its process is ended and nothing it still sends
    // reaches the window.
    void abandon();
    bool probing() const;

private:
    void getFFinfo(const QString &path);
    void renderdone(const QByteArray &output);

    Mywindow &m_controller;
    ProbeRun *m_probe;
};
