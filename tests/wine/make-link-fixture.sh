#!/bin/sh
# Makes, afresh, the folder of symbolic links that the Windows unit tests write through:
# links made on the POSIX side are links to the Windows programs that Wine runs too.
set -eu
dir="$1"
rm -rf "$dir"
mkdir -p "$dir/cible"
for name in absolu relatif chaine; do
  printf 'ancien' > "$dir/cible/$name.txt"
done
ln -s "$(cd "$dir" && pwd)/cible/absolu.txt" "$dir/absolu.txt"
ln -s cible/relatif.txt "$dir/relatif.txt"
ln -s cible/chaine.txt "$dir/chaine2.txt"
ln -s chaine2.txt "$dir/chaine.txt"
ln -s cible/manquant.txt "$dir/manquant.txt"
