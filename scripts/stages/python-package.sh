#!/usr/bin/env bash
# The Python package as an integrator gets it: its wheel and sdist built
# (into build-dist/python/, beside the Windows zips) and each installed with
# no package index, `pip install ./python` (as docs/python.md says) into a
# fresh virtual environment and the sdist into a folder of its own; each
# installed copy runs the examples of docs/python.md on the main build
# installed into a temporary prefix: the front desk, and the pytest plugin,
# registered by the install and finding the simulator on the PATH. The
# package's own tests and mypy run in the main stage.
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/lib.sh
root=$PWD
make_work_dir
fail() { echo "python-package: $*" >&2; exit 1; }
version=$(norvik_version)
prefix=$work/prefix
install_main_build "$prefix"

python_dist=$root/build-dist/python
rm -rf "$python_dist"
/usr/bin/python3 -m build --no-isolation --outdir "$python_dist" python >"$work/python-build.log" 2>&1 ||
  { cat "$work/python-build.log"; fail "the Python package did not build"; }
wheel=$python_dist/norvik-$version-py3-none-any.whl
sdist=$python_dist/norvik-$version.tar.gz
[ -f "$wheel" ] && [ -f "$sdist" ] || fail "no wheel and sdist of version $version (built: $(ls "$python_dist"))"
grep -qx "norvik/py.typed" <<<"$(unzip -Z1 "$wheel")" || fail "the wheel lacks norvik/py.typed"
python_block() { awk -v want="$1" '/^```/ { if (open) { open = 0; next } open = 1; mine = ($0 == "```python"); if (mine) n++; next }
  open && mine && n == want' docs/python.md; }
python_block 1 >"$work/desk.py"
python_block 3 >"$work/test_desk_example.py"
# A simulator of its own, with a card-login code for this run (the jobs log in).
python_code=$(od -An -tx1 -N4 /dev/urandom | tr -d ' \n' | tr a-f A-F)
NORVIK_CARD_LOGIN_CODE=$python_code start_sim "$work/python-encoder" "$work/python-sim.log" \
  "$prefix/bin/norvik-encoder-sim" --command "place guest 00A1C30D" || fail "the simulator of the Python package did not start"
/usr/bin/python3 -m venv --system-site-packages "$work/venv"
PIP_NO_INDEX=1 "$work/venv/bin/pip" install --quiet ./python >"$work/pip.log" 2>&1 ||
  { cat "$work/pip.log"; fail "pip install ./python did not work offline"; }
PIP_NO_INDEX=1 /usr/bin/python3 -m pip install --quiet --target "$work/from-sdist" "$sdist" >"$work/pip.log" 2>&1 ||
  { cat "$work/pip.log"; fail "pip could not install the sdist offline"; }
for installed in venv from-sdist; do
  run=("$work/venv/bin/python")
  [ $installed = venv ] || run=(env "PYTHONPATH=$work/from-sdist" /usr/bin/python3)
  [ "$("${run[@]}" -c 'import norvik; print(norvik.__version__)')" = "$version" ] ||
    fail "$installed: the package's version is not $version"
  output=$(cd "$work" && LD_LIBRARY_PATH="$prefix/lib" NORVIK_VIRTUAL_HID_DIR="$work/python-encoder" \
    NORVIK_CARD_LOGIN_CODE="$python_code" timeout 60 "${run[@]}" desk.py 2>&1) || true
  grep -q 'issued 00A1C30D locker 0017' <<<"$output" || fail "$installed: the front-desk example said: $output"
  output=$(cd "$work" && env -u NORVIK_ENCODER_SIM PATH="$prefix/bin:$PATH" LD_LIBRARY_PATH="$prefix/lib" \
    timeout 120 "${run[@]}" -m pytest -q -p no:cacheprovider test_desk_example.py 2>&1) ||
    fail "$installed: the pytest example failed: $output"
  echo "norvik $version ($installed): installed offline; the front desk and the pytest plugin work"
done
echo "norvik $version: wheel and sdist installed offline and used on the installed library"
