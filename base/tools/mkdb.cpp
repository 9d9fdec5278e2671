// Build tool: runs an SQL script into a new database keyed with the database key setting's
// default (the former built-in key): a store copied from it gets its own key when the client
// first opens it. Usage: qz_mkdb SCRIPT.sql OUT.db
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "qzbase/DBBase.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: %s SCRIPT.sql OUT.db\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    std::stringstream script;
    script << in.rdbuf();
    const std::string out = argv[2];
    const std::string scratch = out + ".tmp";
    std::remove(scratch.c_str());
    bool ok;
    {
        CDBBase db;
        ok = db.Connect(scratch.c_str()) && db.Begin() && db.ExecuteSql(script.str().c_str()) && db.Commit();
    }
    if (!ok || std::rename(scratch.c_str(), out.c_str()) != 0) {
        std::remove(scratch.c_str());
        fprintf(stderr, "%s: cannot build %s from %s\n", argv[0], argv[2], argv[1]);
        return 1;
    }
    return 0;
}
