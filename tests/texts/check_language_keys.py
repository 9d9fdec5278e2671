"""Every language key the program's code names exists in every language file, so no window shows
a raw key. Keys are found where the code looks them up by a literal: LangText("a.b"), L("a.b")..."""
import os
import re
import sys

LOOKUPS = ("LangText|Text|L|Lang|T|OrgLang|LangFill|TextOr|GetLangTextInfo|Tr|Label|Prompt|Confirm|Message|"
           "TipKey|SystemLine|FileNotice|QZ_NOTICE|LangKey|Caption|SetText|LangTip|SetTooltipText|TextKey")
CALL = re.compile(r'\b(?:%s)\s*\(\s*(?:QStringLiteral\(|QString::fromLatin1\(|u8?)?"([a-zA-Z][\w-]*\.[\w. -]*\w)"'
                  % LOOKUPS)
FILE_NAME = re.compile(r"\.(png|ico|bmp|xml|ini|db|txt|html?|dll|so|jpg|gif|exe|mht|log|swf|dat)$", re.I)
SKIP = ("build", "tests", "fuzz", "bench", "tools", ".git")


def keys_of(path):
    with open(path, encoding="utf-8") as f:
        return set(re.findall(r'<TextInfo name="([^"]+)"', f.read()))


def main(source):
    languages = os.path.join(source, "resources", "Languages")
    files = {lang: keys_of(os.path.join(languages, lang, "info.xml"))
             for lang in sorted(os.listdir(languages)) if os.path.isfile(os.path.join(languages, lang, "info.xml"))}
    used = {}
    for root, dirs, names in os.walk(source):
        dirs[:] = [d for d in dirs if d not in SKIP and not d.startswith("build")]
        for name in names:
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(root, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                for m in CALL.finditer(f.read()):
                    if not FILE_NAME.search(m.group(1)):
                        used.setdefault(m.group(1), os.path.relpath(path, source))
    missing = [(lang, key, where) for lang, keys in files.items() for key, where in sorted(used.items())
               if key not in keys]
    for lang, key, where in missing:
        print("%s: %r (named in %s) is not in Languages/%s/info.xml" % (lang, key, where, lang))
    print("%d keys named, %d languages, %d missing" % (len(used), len(files), len(missing)))
    return 1 if missing or len(used) < 100 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
