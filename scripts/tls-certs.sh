#!/usr/bin/env bash
# Makes the certificates of the TLS tests with the openssl command, in DIR:
#   ca.pem              the test CA (ca-key.pem its key)
#   other-ca.pem        a second CA that signed nothing here (a wrong ssl-ca)
#   server.pem/-key     server certificate for 127.0.0.1 and ::1 (not "localhost", so that
#                       name can show a mismatch against the running server)
#   expired.pem/-key    the same names, validity ended in 2021
#   other-name.pem/-key signed by the CA for the name other.invalid only
#   client.pem/-key     client certificate for the REQUIRE X509 account
# Usage: scripts/tls-certs.sh DIR   (keys are throwaway, unencrypted, for tests only)
set -euo pipefail

dir=${1:?usage: tls-certs.sh DIR}
mkdir -p "$dir"
cd "$dir"
[ -f client.pem ] && [ -f expired.pem ] && exit 0

days=3650
subj() { echo "/O=Rowprobe tests/CN=$1"; }

openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days "$days" -subj "$(subj 'Rowprobe test CA')" \
  -keyout ca-key.pem -out ca.pem -addext basicConstraints=critical,CA:TRUE \
  -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days "$days" -subj "$(subj 'Unrelated CA')" \
  -keyout other-ca-key.pem -out other-ca.pem -addext basicConstraints=critical,CA:TRUE 2>/dev/null

# name, subjectAltName, extendedKeyUsage
issue() {
  local name=$1 san=$2 usage=$3
  openssl req -newkey rsa:2048 -nodes -sha256 -subj "$(subj "$name")" \
    -keyout "$name-key.pem" -out "$name.csr" 2>/dev/null
  {
    echo "basicConstraints=CA:FALSE"
    echo "keyUsage=critical,digitalSignature,keyEncipherment"
    echo "extendedKeyUsage=$usage"
    [ -n "$san" ] && echo "subjectAltName=$san"
  } >"$name.ext"
  openssl x509 -req -in "$name.csr" -CA ca.pem -CAkey ca-key.pem -CAcreateserial -sha256 \
    -days "$days" -extfile "$name.ext" -out "$name.pem" 2>/dev/null
}

issue server "IP:127.0.0.1,IP:::1" serverAuth
issue other-name "DNS:other.invalid" serverAuth
issue client "" clientAuth

# A certificate whose validity lies in the past needs the ca command's explicit dates.
mkdir -p expired-ca
: >expired-ca/index.txt
echo 1000 >expired-ca/serial
cat >expired-ca/ca.cnf <<CNF
[ca]
default_ca = test
[test]
dir = $PWD/expired-ca
database = \$dir/index.txt
serial = \$dir/serial
new_certs_dir = \$dir
certificate = $PWD/ca.pem
private_key = $PWD/ca-key.pem
default_md = sha256
policy = anything
unique_subject = no
copy_extensions = none
x509_extensions = server
[anything]
commonName = supplied
organizationName = optional
[server]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = IP:127.0.0.1,IP:::1
CNF
openssl req -newkey rsa:2048 -nodes -sha256 -subj "$(subj expired)" \
  -keyout expired-key.pem -out expired.csr 2>/dev/null
openssl ca -batch -notext -config expired-ca/ca.cnf -startdate 20200101000000Z \
  -enddate 20210101000000Z -in expired.csr -out expired.pem 2>/dev/null

rm -f ./*.csr ./*.ext
chmod 600 ./*-key.pem
