#pragma once
// Single-sign-on handler of the host program: the knowledge-library store hands a site's
// address to it before the address is opened.
#include <string>

class CSsoInfo {
public:
    // Called with the site's address as both texts; the result is not read.
    virtual int SsoTran(std::u16string url, std::u16string target) = 0;
    virtual ~CSsoInfo() = default;
};
