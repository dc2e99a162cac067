#!/bin/sh
# A CUPS server of one's own for tests and pictures, with all its state in
# one folder: writes the configuration into DIR and runs cupsd there in the
# foreground (exec, so the caller's process id is the server's). Clients
# reach it with CUPS_SERVER=DIR/cups.sock. Needs root: cupsd runs backends
# of mode 0700 as root, which the two backends below rely on.
#
# Backends (in DIR/bin/backend, the rest of the server's programs are
# Debian's own):
#   kxcopy:/FILE  appends each job's bytes to FILE, and its title as one
#                 line to FILE.titles.
#   kxpdf:/       Debian's cups-pdf, with a cups-pdf.conf of DIR's own laid
#                 over /etc/cups/cups-pdf.conf in a mount namespace of the
#                 backend's own; the PDFs land in DIR/pdf.
set -eu

if [ $# -ne 1 ] || [ "$1" = --help ] || [ "$1" = -h ]; then
  echo "usage: cups_server.sh DIR   (runs cupsd in the foreground, socket DIR/cups.sock)"
  [ $# -eq 1 ] && exit 0
  exit 2
fi
dir=$(cd "$1" && pwd)

mkdir -p "$dir/spool" "$dir/cache" "$dir/state" "$dir/log" "$dir/pdf" "$dir/bin/backend"
# cupsd's filters run as lp and need a world-writable temporary folder.
mkdir -p "$dir/tmp"
chmod 1777 "$dir/tmp" "$dir/pdf"
for part in /usr/lib/cups/*; do
  name=$(basename "$part")
  [ "$name" = backend ] && continue
  ln -sfn "$part" "$dir/bin/$name"
done

cat > "$dir/bin/backend/kxcopy" <<'SCRIPT'
#!/bin/sh
# Appends the job (a file argument or standard input) to the file the
# device URI names (kxcopy:/path/to/file), and its title to that file's
# .titles, once the bytes are all there.
[ $# -eq 0 ] && { echo 'direct kxcopy "Unknown" "Copy to a file"'; exit 0; }
target=${DEVICE_URI#kxcopy:}
if [ $# -ge 6 ]; then cat "$6" >> "$target"; else cat >> "$target"; fi
printf '%s\n' "$3" >> "$target.titles"
SCRIPT

cat > "$dir/bin/backend/kxpdf" <<SCRIPT
#!/bin/sh
# Debian's cups-pdf with this server's cups-pdf.conf.
[ \$# -eq 0 ] && { echo 'file kxpdf "Unknown" "PDF into $dir/pdf"'; exit 0; }
export DEVICE_URI=cups-pdf:/
exec unshare -m sh -c 'mount --bind "\$0" /etc/cups/cups-pdf.conf && exec /usr/lib/cups/backend/cups-pdf "\$@"' "$dir/cups-pdf.conf" "\$@"
SCRIPT
chmod 0700 "$dir/bin/backend/kxcopy" "$dir/bin/backend/kxpdf"

cat > "$dir/cups-pdf.conf" <<EOC
Out $dir/pdf
AnonDirName $dir/pdf
Spool $dir/spool/cups-pdf
Label 1
Grp root
EOC

cat > "$dir/cupsd.conf" <<EOC
Listen $dir/cups.sock
LogLevel info
Browsing No
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Location /admin>
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
EOC

cat > "$dir/cups-files.conf" <<EOC
ServerRoot $dir
RequestRoot $dir/spool
CacheDir $dir/cache
StateDir $dir/state
TempDir $dir/tmp
ServerBin $dir/bin
DataDir /usr/share/cups
AccessLog $dir/log/access_log
ErrorLog $dir/log/error_log
PageLog $dir/log/page_log
Printcap $dir/printcap
SystemGroup root
EOC

exec cupsd -f -c "$dir/cupsd.conf" -s "$dir/cups-files.conf"
