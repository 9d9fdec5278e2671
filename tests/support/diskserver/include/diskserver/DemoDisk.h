#pragma once
// The demo network disk (tests/support/diskserver/demo/demo-disk.txt shows the records) over
// the demo organisation: its folders and files, each owned by an account of the organisation,
// their contents and versions, and the shares among them.
#include <string>

#include "msgserver/DemoOrg.h"

namespace diskserver {

class DiskService;

// Seeds the service (own disks on, contents in its store) and tells it the organisation's
// departments (with the ones above them) and work groups of every user; false with a message
// naming the line when a record is malformed or names an account, item or receiver the files
// do not have.
bool LoadDemoDisk(const std::string& path, const msgserver::DemoOrg& org, DiskService& disk, std::string& error);
bool ParseDemoDisk(const std::string& text, const msgserver::DemoOrg& org, DiskService& disk, std::string& error);

}  // namespace diskserver
