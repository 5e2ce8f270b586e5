# Shared by the measuring scripts of this folder; sourced, not run.
# The programs come from a release build (./run.sh) unless KX_PROGRAM_DIR names another folder.
kx_program_dir="${KX_PROGRAM_DIR:-build/release/program}"

# CPU time (user + system, in clock ticks) a process has used so far.
kx_cpu_ticks() {
  local stat
  stat="$(cat "/proc/$1/stat")"
  stat="${stat##*) }"  # the program name may hold blanks
  local -a f
  read -r -a f <<< "$stat"
  echo $(( f[11] + f[12] ))
}

# Prints "LABEL: X % of one core over N s" for process PID over the next N seconds.
kx_measure_cpu() {
  local pid="$1" seconds="$2" label="$3" before after
  before="$(kx_cpu_ticks "$pid")"
  sleep "$seconds"
  after="$(kx_cpu_ticks "$pid")"
  awk -v t="$(( after - before ))" -v hz="$(getconf CLK_TCK)" -v s="$seconds" -v l="$label" \
    'BEGIN { printf "%s: %.2f %% of one core over %d s\n", l, 100 * t / hz / s, s }'
}

# What the figure was taken on: cores, processor, load (other work on the machine spoils CPU and
# timing figures) and date.
kx_conditions() {
  echo "machine: $(nproc)-core $(uname -m), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | xargs)"
  echo "load average: $(cut -d' ' -f1-3 /proc/loadavg); date: $(date -u '+%Y-%m-%d %H:%M UTC')"
}

# A program folder of its own: the shipped data, and a settings file holding KEY VALUE lines
# given as arguments (the program's defaults for everything else).
kx_program_folder() {
  local folder
  folder="$(mktemp -d)"
  cp "$kx_program_dir/KALMIR 5.dat" "$folder/" 2>/dev/null || true
  if [ "$#" -gt 0 ]; then
    printf '%s\n' "$@" > "$folder/KALMIR 5.ini"
  fi
  echo "$folder"
}

# Starts the window program on port $1 in a program folder of its own whose settings hold the
# further arguments (KEY VALUE lines); its process id goes to $kalmir. The caller keeps the arrays
# `pids` and `folders` and cleans them up at exit.
kx_start_kalmir() {
  local port="$1" folder
  shift
  folder="$(kx_program_folder "$@")"
  folders+=("$folder")
  QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" "$kx_program_dir/kalmir" --folder "$folder" \
    --port "$port" >/dev/null 2>&1 &
  kalmir=$!
  pids+=("$kalmir")
}
