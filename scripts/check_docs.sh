#!/usr/bin/env bash
# Checks the pages of a source tree against the tree itself:
#
#   bash scripts/check_docs.sh <source root>
#
# The pages are README.md, docs/*.md, bench/README.md and tests/cases/README.md
# (those that exist). Outside fenced code blocks:
#   - every relative link [text](path) resolves from its page's folder (the
#     #anchor part ignored);
#   - every path that starts with a repository folder (frame/, tests/, ...)
#     and holds no <, * or { exists and carries no :line suffix (a line number
#     rots unseen);
#   - a link's #anchor names a heading of the page it leads to (its slug:
#     lower case, blanks as "-", other punctuation dropped, "-1", "-2" ...
#     after a heading's second and later namesakes);
#   - every control-file section the sources seek -- a quoted "[name]" of
#     letters, digits and underscores in the product sources (not tests/,
#     bench/ or examples/), and "[<name>]" for each module name of
#     frame/grid_names.h -- has a heading on exactly one page of docs/, and
#     none in README.md;
#   - docs/ARCHITECTURE.md links every other page of docs/ (its list of
#     pages per subsystem);
#   - each page keeps to its budget of lines: 1000 for a page of docs/, 250
#     for README.md and docs/ARCHITECTURE.md, 150 for bench/README.md;
#   - no line of prose runs past 160 characters (UTF-8 characters, not
#     bytes), so that a page reads in a terminal and a diff without
#     scrolling sideways; rows of a table (lines starting with "|") may.
# Prints one line per fault (the file and line, or the section and the pages
# naming it) and exits 1 when there is any, 0 when there is none.
#
# bash, grep, sed and awk only: nothing beyond what scripts/setup.sh installs.
set -uo pipefail
export LC_ALL=C

if [ $# -ne 1 ] || [ ! -d "$1" ]; then
  echo "usage: check_docs.sh <source root>" >&2
  exit 2
fi
cd "$1" || exit 2

folders='frame|gridio|settings|tables|meteo|evapo|snow|unsatzone|lateral|routing|output|topmodel|app|apps|tests|bench|scripts|docs|examples'

pages=()
for page in README.md docs/*.md bench/README.md tests/cases/README.md; do
  [ -f "$page" ] && pages+=("$page")
done

faults=0
fault() {
  echo "$1"
  faults=$((faults + 1))
}

# One record per candidate, outside fenced code blocks:
#   link <TAB> line <TAB> target <TAB> anchor
#                                    a relative link's target ("." for the page
#                                    itself) and its anchor ("." for none)
#   path <TAB> line <TAB> token      a word that starts with a repository folder
#   head <TAB> line <TAB> text       a heading
scan_page() {
  awk -v folders="^(${folders})/" '
    /^[ \t]*(```|~~~)/ { fenced = !fenced; next }
    fenced { next }
    {
      if ($0 ~ /^#+[ \t]/) printf "head\t%d\t%s\n", NR, $0
      # Links: code spans are not links, but a link may show code as its text.
      line = $0
      gsub(/`[^`]*`/, "x", line)
      while (match(line, /\[[^]]*\]\([^)]*\)/)) {
        link = substr(line, RSTART, RLENGTH)
        line = substr(line, RSTART + RLENGTH)
        sub(/^\[[^]]*\]\(/, "", link)
        sub(/\)$/, "", link)
        sub(/[ \t].*$/, "", link)
        sub(/^</, "", link)
        sub(/>$/, "", link)
        if (link ~ /^[A-Za-z][A-Za-z0-9+.-]*:/) continue
        anchor = ""
        if (index(link, "#")) {
          anchor = substr(link, index(link, "#") + 1)
          link = substr(link, 1, index(link, "#") - 1)
        }
        # "." stands for an empty field (tabs in a row would merge in read).
        if (link != "" || anchor != "") printf "link\t%d\t%s\t%s\n", NR, (link == "" ? "." : link), (anchor == "" ? "." : anchor)
      }
      # Paths: words cut at blanks, quotes, brackets and list punctuation;
      # the target of a link is checked as a link above.
      line = $0
      gsub(/\]\([^)]*\)/, "]", line)
      gsub(/[ \t`"\047(),;|]/, " ", line)
      gsub(/[][]/, " ", line)
      n = split(line, words, " ")
      for (i = 1; i <= n; ++i) {
        word = words[i]
        if (word !~ folders || word ~ /[<*{]/) continue
        sub(/#.*$/, "", word)
        sub(/[.:!?]+$/, "", word)
        printf "path\t%d\t%s\n", NR, word
      }
    }' "$1"
}

# The anchors of a page's headings, one a line, as the renderer makes them.
anchors_of() {
  awk '
    /^[ \t]*(```|~~~)/ { fenced = !fenced; next }
    fenced || !/^#+[ \t]/ { next }
    {
      text = tolower($0)
      sub(/^#+[ \t]+/, "", text)
      sub(/[ \t]+#*[ \t]*$/, "", text)
      gsub(/[^a-z0-9 _-]/, "", text)
      gsub(/ /, "-", text)
      slug = text
      if (slug in seen) slug = slug "-" seen[text]
      seen[text]++
      print slug
    }' "$1"
}

headings=()
for page in "${pages[@]}"; do
  folder=$(dirname "$page")
  while IFS=$'\t' read -r kind line text anchor; do
    case $kind in
      link)
        target=$page
        [ "$text" != . ] && target="$folder/$text" && target=${target#./}
        if [ ! -e "$target" ]; then
          fault "$page:$line: broken link ($text)"
        elif [ "$anchor" != . ] && [[ $target == *.md ]] && ! anchors_of "$target" | grep -qxF -- "$anchor"; then
          fault "$page:$line: no heading for #$anchor in $target"
        fi
        ;;
      path)
        if [[ $text =~ :[0-9][-0-9,]*$ ]]; then
          fault "$page:$line: $text names a line number"
        elif [ ! -e "$text" ]; then
          fault "$page:$line: $text does not exist"
        fi
        ;;
      head)
        headings+=("$page:$line:$text")
        ;;
    esac
  done < <(scan_page "$page")
done

# The sections the sources seek.
sections=$(
  {
    find . \( -path ./tests -o -path ./bench -o -path ./examples -o -path './build*' -o -path './.*' \) -prune \
      -o -type f \( -name '*.h' -o -name '*.hpp' -o -name '*.cpp' -o -name '*.cc' \) -print0 |
      xargs -0 -r grep -ohE '"\[[A-Za-z0-9_]+\]"' | sed 's/^"\[\(.*\)\]"$/\1/'
    if [ -f frame/grid_names.h ]; then
      sed -n '/^namespace modulename {/,/^}/p' frame/grid_names.h |
        sed -n 's/^inline constexpr const char\* k[A-Za-z0-9_]* = "\([A-Za-z0-9_]*\)";.*$/\1/p'
    fi
  } | sort -u
)

for section in $sections; do
  name="[$section]"
  headed=()
  for heading in "${headings[@]}"; do
    [[ $heading == *"$name"* ]] || continue
    page=${heading%%:*}
    rest=${heading#*:}
    at="$page:${rest%%:*}"
    if [ "$page" = README.md ]; then
      fault "$at: \"$name\" is headed in README.md; its heading belongs on a page of docs/"
    elif [[ $page == docs/* && " ${headed[*]} " != *" $page:"* ]]; then
      headed+=("$at")
    fi
  done
  if [ ${#headed[@]} -eq 0 ]; then
    naming=$(grep -lF -- "$name" "${pages[@]}" | tr '\n' ' ')
    naming=${naming% }
    fault "\"$name\": no heading in docs/, named on ${naming:-no page}"
  elif [ ${#headed[@]} -gt 1 ]; then
    fault "\"$name\": headed on more than one page: ${headed[*]}"
  fi
done

if [ -f docs/ARCHITECTURE.md ]; then
  for page in docs/*.md; do
    name=${page#docs/}
    [ "$name" = ARCHITECTURE.md ] && continue
    grep -qE "\]\(($name|\./$name)(#[^)]*)?\)" docs/ARCHITECTURE.md ||
      fault "docs/ARCHITECTURE.md: no link to $name in its list of pages"
  done
fi

# Lines of prose: outside fenced code blocks, not rows of a table; the
# continuation bytes of UTF-8 characters not counted.
for page in "${pages[@]}"; do
  while IFS=$'\t' read -r line count; do
    fault "$page:$line: $count characters, over 160 for a line of prose"
  done < <(awk '
    /^[ \t]*(```|~~~)/ { fenced = !fenced; next }
    fenced || /^[ \t]*\|/ { next }
    {
      text = $0
      gsub(/[\200-\277]/, "", text)
      if (length(text) > 160) printf "%d\t%d\n", NR, length(text)
    }' "$page")
done

for page in "${pages[@]}"; do
  case $page in
    README.md | docs/ARCHITECTURE.md) budget=250 ;;
    bench/README.md) budget=150 ;;
    docs/*) budget=1000 ;;
    *) continue ;;
  esac
  lines=$(wc -l < "$page")
  [ "$lines" -le "$budget" ] || fault "$page: $lines lines, over its budget of $budget"
done

if [ "$faults" -gt 0 ]; then
  echo "$faults fault(s) in the docs"
  exit 1
fi
exit 0
