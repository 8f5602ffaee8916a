// Texts holding a secret, an identity, a position or a phone number, as they reach the
// console, an event log or an error: what the redaction must remove (`secrets`, each a
// part of the text that must not survive) and the text it must leave (`want`). Every path
// that stores or sends text (the capture, the bundle, the bug report) runs all of them.

export interface SecretSample {
  name: string;
  text: string;
  secrets: string[];
  want: string;
}

export const SECRET_SAMPLES: readonly SecretSample[] = [
  { name: 'a web-hook secret in a query', text: 'POST /api/webhook/flood?vid=v1&k=wh_s3cretKEY ok', secrets: ['wh_s3cretKEY'], want: 'POST /api/webhook/flood?vid=v1&k=[redacted] ok' },
  { name: 'a web-hook secret first in a query', text: 'url ?k=wh_FIRST&vid=v1', secrets: ['wh_FIRST'], want: 'url ?k=[redacted]&vid=v1' },
  { name: 'a web-hook secret URL-encoded', text: 'next=%2Fapi%2Fwebhook%3Fvid%3Dv1%26k%3Dwh_ENCODED%26x%3D1', secrets: ['wh_ENCODED'], want: 'next=%2Fapi%2Fwebhook%3Fvid%3Dv1%26k%3D[redacted]' },
  { name: 'a secret field URL-encoded', text: 'a%3Fsecret%3DSEEKRIT99%26b', secrets: ['SEEKRIT99'], want: 'a%3Fsecret%3D[redacted]' },
  { name: 'an Authorization Basic header', text: 'Authorization: Basic YWRtaW46aHVudGVyMg==', secrets: ['YWRtaW46aHVudGVyMg'], want: 'Authorization: Basic [redacted]' },
  { name: 'Basic credentials of letters only', text: '"authorization":"Basic YWJjOmRlZg"', secrets: ['YWJjOmRlZg'], want: '"authorization":"Basic [redacted]"' },
  { name: 'Basic credentials without the header name', text: 'sent basic dXNlcjpwYXNzMTIz to 10.0.0.5', secrets: ['dXNlcjpwYXNzMTIz'], want: 'sent basic [redacted] to 10.0.0.5' },
  { name: 'a Digest response', text: 'Authorization: Digest username="admin", realm="shellyflood", nonce="63b1", response="6629fae49393a05397450978507c4ef1"', secrets: ['6629fae49393a05397450978507c4ef1'], want: 'Authorization: Digest username="admin", realm="shellyflood", nonce="63b1", response="[redacted]"' },
  { name: 'a pass field', text: 'login user=admin pass=hunter22', secrets: ['hunter22'], want: 'login user=admin pass=[redacted]' },
  { name: 'a passphrase field', text: 'passphrase: "seabreeze42"', secrets: ['seabreeze42'], want: 'passphrase: "[redacted]"' },
  { name: 'a JSON psk', text: '{"ssid":"Marina","psk":"harbourWIFI77"}', secrets: ['harbourWIFI77'], want: '{"ssid":"Marina","psk":"[redacted]"}' },
  { name: 'a GL.iNet hash', text: '{"username":"root","hash":"0c9a6e5b3c4d"}', secrets: ['0c9a6e5b3c4d'], want: '{"username":"root","hash":"[redacted]"}' },
  { name: 'a GL.iNet sid', text: '{"result":{"sid":"Qm9hdFNpZDEyMzQ"}}', secrets: ['Qm9hdFNpZDEyMzQ'], want: '{"result":{"sid":"[redacted]"}}' },
  { name: 'a pincode', text: '{"pincode":"4711","pinCode":"0815","pin_code":"9999"}', secrets: ['4711', '0815', '9999'], want: '{"pincode":"[redacted]","pinCode":"[redacted]","pin_code":"[redacted]"}' },
  { name: 'an e-mail address', text: 'invite sent to olga.b+x@example.co.uk.', secrets: ['olga.b+x'], want: 'invite sent to [email].' },
  { name: 'an e-mail address URL-encoded', text: 'GET /users/olga%40example.com/x', secrets: ['olga%40example.com'], want: 'GET /users/[email]/x' },
  { name: 'a coordinate field', text: 'lat = 12 and "longitude":-3.25', secrets: ['3.25'], want: 'lat = [location] and "longitude":[location]' },
  { name: 'coordinates as strings', text: '{"lat":"43.6532","lon":"-79.3832"}', secrets: ['43.6532', '79.3832'], want: '{"lat":"[location]","lon":"[location]"}' },
  { name: 'coordinates as single-quoted strings', text: "{'latitude': '59.9139'}", secrets: ['59.9139'], want: "{'latitude': '[location]'}" },
  { name: 'a pair with a comma', text: 'at 43.6532, -79.3832 now', secrets: ['43.6532', '79.3832'], want: 'at [location] now' },
  { name: 'a space-separated pair', text: 'fix 59.9139 10.7522 (gps)', secrets: ['59.9139', '10.7522'], want: 'fix [location] (gps)' },
  { name: 'an NMEA sentence', text: 'nmea $GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47 read', secrets: ['4807.038', '01131.000'], want: 'nmea [nmea] read' },
  { name: 'an NMEA sentence of another talker', text: 'line: $GNRMC,083559.00,A,5954.8340,N,01045.1320,E,0.004,,171226,,,A*74', secrets: ['5954.8340', '01045.1320'], want: 'line: [nmea]' },
  { name: 'an AIS sentence', text: 'ais !AIVDM,1,1,,B,15M67FC000G?ufbE`FepT@3n00Sa,0*5C', secrets: ['15M67FC000G'], want: 'ais [nmea]' },
  { name: 'NMEA fields without the sentence', text: 'pos 4807.038,N 01131.000,E', secrets: ['4807.038', '01131.000'], want: 'pos [location] [location]' },
  { name: 'degrees and minutes', text: "anchored at 48°07.038'N 11°31.000'E", secrets: ['07.038', '31.000'], want: 'anchored at [location] [location]' },
  { name: 'degrees, minutes and seconds', text: 'mark 59° 54\' 50.2" N, 10° 45\' 7.9" E', secrets: ['50.2', '7.9'], want: 'mark [location], [location]' },
  { name: 'degrees with a hemisphere', text: 'near 43.6532° N 79.3832° W', secrets: ['43.6532', '79.3832'], want: 'near [location] [location]' },
  { name: 'an international phone number', text: 'call +1 (555) 010-9999 now', secrets: ['010-9999'], want: 'call [phone] now' },
  { name: 'a phone number dialled with 00', text: 'skipper 0047 912 34 567 aboard', secrets: ['912 34 567'], want: 'skipper [phone] aboard' },
  { name: 'a mobile number without spaces', text: 'sms to 91234567 failed', secrets: ['91234567'], want: 'sms to [phone] failed' },
  { name: 'a ten-digit number without spaces', text: 'phone=5551234567', secrets: ['5551234567'], want: 'phone=[phone]' },
  { name: 'a local phone number', text: 'call (555) 010-9999 or 555.010.9999', secrets: ['010-9999', '010.9999'], want: 'call [phone] or [phone]' },
  { name: 'an identity token', text: 'token was eyJhbGciOiJub25lIn0.eyJ1aWQiOiJvbGdhIiwiaWF0IjoxfQ.c2lnbmF0dXJlMTIz ok', secrets: ['eyJ1aWQiOiJvbGdhIiwiaWF0IjoxfQ'], want: 'token was [jwt] ok' },
  { name: 'a bearer value', text: 'Authorization: Bearer abc.def, next', secrets: ['abc.def'], want: 'Authorization: Bearer [redacted], next' },
  { name: 'a field after "_"', text: 'sh_local_password=Kq7mNp2x', secrets: ['Kq7mNp2x'], want: 'sh_local_password=[redacted]' },
  { name: 'a camelCase field', text: 'hubKey: 9f8e7d', secrets: ['9f8e7d'], want: 'hubKey: [redacted]' },
  { name: 'a 40-character run', text: `id ${'a1_-'.repeat(10)} end`, secrets: ['a1_-a1_-'], want: 'id [redacted] end' },
];

/** Texts that carry nothing to hide and must come through unchanged. */
export const PLAIN_SAMPLES: readonly string[] = [
  'app 1.0.119 started',
  'monkey=1',
  'cabin 21.5°C, water 14°C',
  'vessel v_harbour01 device shellyflood-A4CF12F45A1B',
  'gateway 192.168.8.1:8080 answered 200 in 35 ms',
  'at 2026-12-17T00:53:10.000Z',
  't=1765932790000',
  'basic setup done',
  'response=200 OK',
  'passed: 3',
  `id ${'b'.repeat(39)} end`,
];
