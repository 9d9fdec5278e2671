"""Every picture the program's code names is in the program folder, so no panel shows a blank
where its picture should be. A picture is named by a literal path under Res ("Res/DOCSHELF/16.ico"),
by a pattern of one ("Res/TabButton/%d/%02d.ico": at least one file must match), or by a bare
file name in a source that names the Res folders it reads from ("16.ico" beside "Res/DOCSHELF/",
"m.png" beside "Res/IM/" and "chatbtn/")."""
import fnmatch
import os
import re
import sys

PICTURE = r"\.(?:png|ico|bmp|gif|jpe?g)"
LITERAL = re.compile(r'"((?:[^"\\]|\\.)*)"')
IN_RES = re.compile(r"(?:^|/)Res/+(.*)$")
BARE = re.compile(r"^[\w.-]+%s$" % PICTURE, re.I)
SUBFOLDER = re.compile(r"^[\w-]+/$")
ARGUMENT = re.compile(r"%(?:0?\d*[dsu]|\d+|ls)")
COMMENT = re.compile(r"^\s*//.*$|\s//\s.*$", re.M)
SKIP = ("tests", "tools", "fuzz", "bench", ".git")
# Pictures whose window draws itself, caption and all, when the picture is absent.
OPTIONAL = {"IM/rdoctor.png", "IM/rdoctoron.png"}


def sources(root):
    for top, dirs, names in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d not in SKIP and not d.startswith("build"))
        for name in sorted(names):
            if name.endswith((".cpp", ".h")):
                yield os.path.join(top, name)


def res_path(text):
    """The part of a literal under Res, with slashes, or None."""
    m = IN_RES.search(text.replace("\\\\", "/"))
    return m.group(1) if m else None


def check(source, program):
    res = os.path.join(program, "Res")
    present = set()
    for top, _, names in os.walk(res):
        present.update(os.path.relpath(os.path.join(top, n), res) for n in names)
    named, missing = 0, []
    for path in sources(source):
        with open(path, encoding="utf-8", errors="replace") as f:
            literals = [m.group(1) for m in LITERAL.finditer(COMMENT.sub("", f.read()))]
        where = os.path.relpath(path, source)
        folders, subfolders = set(), {""}
        for text in literals:
            if SUBFOLDER.match(text):
                subfolders.add(text)
            rel = res_path(text)
            if rel is None:
                continue
            if not re.search(PICTURE + "$", rel, re.I):
                # A folder the source reads bare names from.
                if not rel or rel.endswith("/"):
                    folders.add(rel)
                continue
            named += 1
            if ARGUMENT.search(rel):
                pattern = ARGUMENT.sub("*", rel)
                if not any(fnmatch.fnmatchcase(p, pattern) for p in present):
                    missing.append((rel, where))
            elif rel not in present and rel not in OPTIONAL:
                missing.append((rel, where))
        places = {f + s for f in folders for s in subfolders}
        for text in literals:
            if not BARE.match(text) or not places:
                continue
            named += 1
            if not any(p + text in present or p + text in OPTIONAL for p in places):
                missing.append(("%s (in %s)" % (text, ", ".join(sorted("Res/" + p for p in places))), where))
    for rel, where in missing:
        print("Res/%s (named in %s) is not in %s" % (rel, where, res))
    print("%d pictures named, %d missing" % (named, len(missing)))
    return 1 if missing or named < 50 else 0


if __name__ == "__main__":
    sys.exit(check(sys.argv[1], sys.argv[2]))
