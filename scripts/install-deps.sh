#!/usr/bin/env bash
# Installs, with apt-get, whatever of the build and test dependencies is missing (Debian 12, as root).
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-pdf-dev qt6-multimedia-dev qt6-svg-dev qt6-image-formats-plugins libgl-dev
  libtesseract-dev libheif-dev libicu-dev tesseract-ocr tesseract-ocr-eng tesseract-ocr-deu tesseract-ocr-fra tesseract-ocr-ita
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev clang-format clang-tidy
  curl libssl-dev zlib1g-dev python3 fonts-dejavu-core poppler-utils
  desktop-file-utils xvfb xauth
  ffmpeg
)
# Running the application: Wayland sessions, and the certificate authorities that https
# (the model download) is checked against.
if [[ "${1:-}" == "--app" ]]; then
  packages+=(qt6-wayland ca-certificates)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "Missing packages: ${missing[*]}; run this as root (or install them)." >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
