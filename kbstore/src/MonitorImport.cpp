/*
 * Builds a small dialog with one line of text above a progress bar. The constructor does all the
 * work here: it takes the title from KbPrompter's text lookup, so a lookup has to be set before
 * the dialog is built to affect it.
 */
#include "global/MonitorImport.h"

#include <QLabel>
#include <QPalette>
#include <QProgressBar>
#include <QVBoxLayout>

#include "global/KbPrompter.h"

CMonitorImport::CMonitorImport(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromStdU16String(KbPrompter::TextOf("global.monitorimport")));
    // White, with dark cyan text.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, QColor(0, 128, 128));
    setPalette(palette);
    setAutoFillBackground(true);
    m_label = new QLabel(this);
    m_label->setTextFormat(Qt::PlainText);
    m_label->setMinimumHeight(26);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A long path shrinks instead of widening the window.
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_progress = new QProgressBar(this);
    // Progress is given as a percentage, 0 to 100.
    m_progress->setRange(0, 100);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(14);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(5, 5, 5, 5);
    layout->setSpacing(4);
    layout->addWidget(m_label);
    layout->addWidget(m_progress);
    resize(450, 70);
}

// The label, the bar and the layout have the dialog as parent, so Qt deletes them with it.
CMonitorImport::~CMonitorImport() = default;
