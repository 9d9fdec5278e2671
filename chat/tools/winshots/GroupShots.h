#pragma once
#include <QWidget>

#include <memory>

// Both group views with a sample conversation, the work group's left pane with a notice,
// its right pane, and the bulletin on each of its two tabs.
std::unique_ptr<QWidget> GroupViewShot(bool temporary);
std::unique_ptr<QWidget> GroupLeftShot();
std::unique_ptr<QWidget> GroupRightShot();
std::unique_ptr<QWidget> BulletinShot(bool faq);
