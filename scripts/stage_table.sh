# shellcheck shell=bash
# Reads the table of stages and builds, scripts/stages.txt, sourced from the
# repository's root: stage_names (the stages in order), and by name kind
# (stage or build), groups and builds (comma-separated) and what (a stage's
# line of description, a build's command). A table that names a missing
# group, script or build, or a package group that no line uses, stops here.

declare -A kind=() groups=() builds=() what=()
stage_names=()
table_errors=()
while read -r k name g b rest; do
  case "$k" in ''|'#'*) continue ;; esac
  [ "$g" = - ] && g=""
  [ "$b" = - ] && b=""
  # shellcheck disable=SC2034  # read by the scripts that source this
  kind[$name]=$k groups[$name]=$g builds[$name]=$b what[$name]=$rest
  if [ "$k" = stage ]; then
    stage_names+=("$name")
    [ -f "scripts/stages/$name.sh" ] || table_errors+=("stage $name has no scripts/stages/$name.sh")
  elif [ "$k" != build ]; then
    table_errors+=("'$k $name': a line is a stage or a build")
  fi
done <scripts/stages.txt

for name in "${!kind[@]}"; do
  for b in ${builds[$name]//,/ }; do
    [ "${kind[$b]:-}" = build ] || table_errors+=("$name needs '$b', which is no build of the table")
  done
  for g in ${groups[$name]//,/ }; do
    [ -f "scripts/packages/$g.txt" ] || table_errors+=("$name names the package group '$g', which has no scripts/packages/$g.txt")
  done
done
# A group no line names would never be set up by the test command.
for file in scripts/packages/*.txt; do
  g=$(basename "$file" .txt)
  used=0
  for name in "${!kind[@]}"; do [[ ",${groups[$name]}," == *",$g,"* ]] && used=1; done
  [ $used -eq 1 ] || table_errors+=("the package group $g is named by no stage or build")
done
if [ ${#table_errors[@]} -gt 0 ]; then
  printf 'scripts/stages.txt: %s\n' "${table_errors[@]}" >&2
  exit 2
fi

# table_groups NAME...: the package groups of the named stages and builds
# and of every build they need, each once.
table_groups() {
  local -A seen=()
  local pending=("$@") name g b
  while [ ${#pending[@]} -gt 0 ]; do
    name=${pending[0]}
    pending=("${pending[@]:1}")
    [ -n "${seen[$name]:-}" ] && continue
    seen[$name]=1
    for g in ${groups[$name]//,/ }; do [ -n "${seen[group:$g]:-}" ] || { seen[group:$g]=1; echo "$g"; }; done
    for b in ${builds[$name]//,/ }; do pending+=("$b"); done
  done
}
