#!/bin/sh
# Times the whole show offline in the browser (index.html?offline in headless chromium) and
# prints how many times faster than real time each run was.
#
#   bench/web/web_speed.sh [WEB_DIR] [RUNS]
#
# WEB_DIR defaults to ./build-web (`./zox web`, with puppeteer-core from `./zox test`).
set -eu
here=$(dirname "$0")
exec node "$here/../../tests/web/web_show.mjs" bench --web "${1:-build-web}" --runs "${2:-3}"
