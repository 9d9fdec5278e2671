/*
 * Declares the builders of the member-pane pictures and the browser looks.
 */
#pragma once
#include <QWidget>

#include <memory>

enum MemberBrowserLook { kMembersGroupLevel, kMembersInDepart, kMembersSearch };

std::unique_ptr<QWidget> MemberBrowserShot(int look);
std::unique_ptr<QWidget> ReceiverPaneShot(bool filled);
