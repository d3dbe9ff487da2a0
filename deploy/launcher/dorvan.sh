#!/bin/sh
# /usr/bin/dorvan: starts the launcher from the user's own folder.
#
# The launcher keeps its settings file, its log, the viewer and the viewer's updates beside its
# executable, so it cannot run from a system folder. Each user gets a folder of their own,
# $XDG_DATA_HOME/dorvan (~/.local/share/dorvan by default), holding a copy of the installed
# launcher. What protects users (the servers, TLS and its pin, the update account, the release
# key) is read from the operator's settings in /etc/dorvan at every start, so a change there
# reaches every user; the user's own settings file keeps only the installed viewer's version.
set -eu

# The installed files are found from this script's own place, so a package unpacked under
# another root (a test, a chroot seen from outside) runs as it would when installed.
self=$(readlink -f -- "$0")
case $self in
*/usr/bin/dorvan) root=${self%/usr/bin/dorvan} ;;
*) root= ;;
esac
installed=$root/usr/lib/dorvan/dorvan
operator_settings=$root/etc/dorvan/ZUL_Dorvan.ini

# A relative XDG_DATA_HOME is invalid and must be ignored.
data=${XDG_DATA_HOME:-}
case $data in
/*) ;;
*) data=${HOME:?HOME is not set}/.local/share ;;
esac
folder=$data/dorvan
mkdir -p -- "$data"
[ -e "$folder" ] || (umask 077 && mkdir -p -- "$folder")

# The folder holds the launcher that runs, the viewer it starts and the user's settings, so it
# must be the user's alone: one that someone else made, or that others may write, may hold
# their programs and settings.
refuse() {
  echo "dorvan: $folder $1; the launcher does not run from a folder whose settings and" \
    "programs may not be yours. $2" >&2
  exit 1
}
[ -d "$folder" ] || refuse "is not a folder" "Move it away, then start dorvan again."
owner=$(stat -L -c %u -- "$folder")
[ "$owner" = "$(id -u)" ] ||
  refuse "belongs to another user (uid $owner)" "Remove it or move it away, then start dorvan again."
mode=$(stat -L -c %a -- "$folder")
[ $((0$mode & 022)) -eq 0 ] ||
  refuse "can be written by other users (mode $mode)" \
    "Check the files in it, then 'chmod 700 $folder' and start dorvan again."
# Nobody else's to read either: settings copied by an older package hold the update account.
chmod 700 -- "$folder"
if [ -f "$folder/ZUL_Dorvan.ini" ] && [ -O "$folder/ZUL_Dorvan.ini" ]; then
  chmod 600 -- "$folder/ZUL_Dorvan.ini"
fi

# Written under a temporary name and renamed, so a second start at the same moment never runs
# half a copy.
place() {
  tmp=$(mktemp "$folder/.$2.XXXXXX")
  cp -- "$1" "$tmp"
  chmod "$3" "$tmp"
  mv -f -- "$tmp" "$folder/$2"
}

# The copy is replaced whenever it differs from the installed launcher: after an upgrade, and
# after a downgrade too, since the folder's copy must be the launcher the package installed.
if ! cmp -s -- "$installed" "$folder/dorvan"; then
  place "$installed" dorvan 755
fi
# The launcher takes the operator's settings from where this names them, always: it refuses a
# file that anyone but root could have written, and one it cannot read, rather than fall back
# to the user's own file or to a plain link.
DORVAN_OPERATOR_SETTINGS=$operator_settings
export DORVAN_OPERATOR_SETTINGS

exec "$folder/dorvan" "$@"
