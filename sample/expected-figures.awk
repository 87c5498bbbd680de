# Works out, independently of p_zrt, what a processing run over a WM.LOG
# must count when it starts from fresh (all zero) history files:
# messages per echo area, bytes per uplink, AKA and downlink, the session
# totals, the figures of the summary screen and the lines of ZRTERROR.LST
# for a run with -E.
#
#   awk -f sample/expected-figures.awk sample/WM.LOG
#
# It follows the recognition rules of the log reader line by line: six
# kinds of line tested in a fixed order, fixed columns, exact and
# case-sensitive comparisons, fields cut by column and never trimmed.
# POSIX awk (mawk and gawk both do).

BEGIN {
  RS = "\r"             # CR ends a line; an LF right after it is dropped below
  ended = 0
  prev = ""
  lastConf = "000"
  pktName = ""; pktFrom = ""; pktTo = ""
  nE = nU = nA = nD = 0
  sessE = sessU = sessA = sessD = 0
  nList = 0
}

# A cut of n characters from column a: start columns below 1 count as 1,
# a start past the end or a length of 0 or less gives empty text.
function cut(s, a, n) {
  if (n <= 0) return ""
  if (a < 1) a = 1
  if (a > length(s)) return ""
  return substr(s, a, n)
}

function hexval(c) { return index("0123456789ABCDEF", toupper(c)) - 1 }

# Number conversion of every figure cut from the log; anything malformed is 0.
function logNumber(t,    i, sign, v, c, n) {
  i = 1
  while (substr(t, i, 1) == " ") i++
  t = substr(t, i)
  sign = 1
  if (substr(t, 1, 1) == "+" || substr(t, 1, 1) == "-") {
    if (substr(t, 1, 1) == "-") sign = -1
    t = substr(t, 2)
  }
  if (t == "") return 0
  v = 0
  if (substr(t, 1, 1) == "$") {
    t = substr(t, 2)
    if (t == "" || length(t) > 8) return 0
    for (i = 1; i <= length(t); i++) {
      c = hexval(substr(t, i, 1))
      if (c < 0) return 0
      v = v * 16 + c
    }
    return sign * v
  }
  n = length(t)
  for (i = 1; i <= n; i++) {
    c = index("0123456789", substr(t, i, 1)) - 1
    if (c < 0) return 0
    v = v * 10 + c
    if (v > 2147483647) return 0
  }
  return sign * v
}

# The number in front of the first blank of a field; none when the field
# has no blank or starts with one.
function leadingNumber(field,    b) {
  b = index(field, " ")
  if (b <= 1) return 0
  return logNumber(substr(field, 1, b - 1))
}

function slot(kind, key,    i, n) {
  if (kind == "E") { for (i = 1; i <= nE; i++) if (eKey[i] == key) return i; eKey[++nE] = key; return nE }
  if (kind == "U") { for (i = 1; i <= nU; i++) if (uKey[i] == key) return i; uKey[++nU] = key; return nU }
  if (kind == "A") { for (i = 1; i <= nA; i++) if (aKey[i] == key) return i; aKey[++nA] = key; return nA }
  for (i = 1; i <= nD; i++) if (dKey[i] == key) return i
  dKey[++nD] = key; return nD
}

function listLine(s) { list[++nList] = s }

{
  if (ended) next
  line = $0
  lastRaw = $0
  lines++
  if (NR > 1 && substr(line, 1, 1) == "\n") line = substr(line, 2)
  z = index(line, "\032")
  if (z > 0) { line = substr(line, 1, z - 1); ended = 1 }
  if (ended && line == "" ) next
  line = substr(line, 1, 255)

  # 1. error line: code in columns 12..16, conference = last 3 characters of the line before
  if (index(line, "*  Error -") == 1) {
    code = cut(line, 12, 5)
    conf = length(prev) < 3 ? prev : substr(prev, length(prev) - 2)
    if (conf != lastConf) {
      listLine("Error " code " in conf " conf)
      if (code == "10200" || code == "10170") listLine("      use wcrepair for rebuild and check free disk space.")
      if (code == "10130") listLine("      use wcrepair for rebuild.")
      alerts++
    }
    lastConf = conf
  }
  # 2. duplicate line: count text from column 4 up to " duplicat"
  k = index(line, " duplicat")
  if (k > 0) {
    cnt = k <= 4 ? "" : substr(cut(line, 4, k - 4), 1, 6)
    listLine(cnt (cnt == "1" ? " duplicate message in " : " duplicate messages in ") pktName ".PKT")
    listLine("received from : " pktFrom " for " pktTo " - please inform routing sysop.")
    alerts++
  }
  # 3. start of a mail processor run
  if (index(line, "Start Time") == 1) {
    listLine(sprintf("%78s", "")); gsub(/ /, "-", list[nList])
    listLine("WildMail run at " cut(line, 14, 20))
    runs++
  }
  # 4. inbound packet: sender and recipient here, name and size on the line before
  if (index(line, "!  From") == 1) {
    lastConf = "000"
    t = index(line, "   To:")
    sender = substr(cut(line, 10, t - 10), 1, 24)
    recipient = substr(cut(line, t + 7, 1000), 1, 24)
    d = index(prev, "  -  "); b = index(prev, " byte")
    pktName = cut(prev, d - 12, 8)
    size = logNumber(cut(prev, d + 5, b - d - 5))
    pktFrom = sender; pktTo = recipient
    u = slot("U", sender); uBytes[u] += size; sessU += size
    a = slot("A", recipient); aBytes[a] += size; sessA += size
    packetsIn++
  }
  # 5. echo area: 27-character tag in 12..38, count from column 46 (p + 6)
  if (index(line, "#    Conf:") == 1) {
    tag = cut(line, 12, 27)
    p = index(line, "Toss:") > 0 ? 40 : index(line, "ract:")
    n = leadingNumber(cut(line, p + 6, 6))
    if (n < 0 || n > 65535) n = 0
    e = slot("E", tag); eMsgs[e] += n; sessE += n
  }
  # 6. outbound packet: "ing ma" first found at column 7
  if (index(line, "ing ma") == 7) {
    q = index(line, "(")
    dest = substr(cut(line, 20, q - 21), 1, 24)
    size = leadingNumber(cut(line, q + 1, 12))
    o = slot("D", dest); dBytes[o] += size; sessD += size
    packetsOut++
  }
  prev = line
}

END {
  if (lastRaw == "\n") lines--   # the LF of the last CR LF, not a line of its own
  print "Lines read: " lines
  print ""
  print "Messages per echo area (slot, tag as stored: 27 characters, blanks included, count):"
  for (i = 1; i <= nE; i++) printf "  %3d  [%s]  %5d\n", i, eKey[i], eMsgs[i]
  printf "  session total: %d messages in %d areas\n\n", sessE, nE
  print "Bytes received per uplink (slot, address, bytes):"
  for (i = 1; i <= nU; i++) printf "  %3d  %-24s %9d\n", i, uKey[i], uBytes[i]
  printf "  session total: %d bytes in %d packets\n\n", sessU, packetsIn
  print "Bytes addressed to each AKA (slot, address, bytes):"
  for (i = 1; i <= nA; i++) printf "  %3d  %-24s %9d\n", i, aKey[i], aBytes[i]
  printf "  session total: %d bytes\n\n", sessA
  print "Bytes packed per downlink (slot, address, bytes):"
  for (i = 1; i <= nD; i++) printf "  %3d  %-24s %9d\n", i, dKey[i], dBytes[i]
  printf "  session total: %d bytes in %d packets\n\n", sessD, packetsOut

  msgs = sessE; recv = sessU; fwd = sessD
  print "Summary screen after one run on fresh history (month rows and Current row all 0):"
  printf "  Session row: tossed msgs %5d   recvd. kBytes %6d   packed kBytes %6d\n", \
    msgs, int(recv / 1000), int(fwd / 1000)
  div = msgs == 0 ? 1 : msgs
  print "  Left panel (each line shown here behind 4 extra blanks):"
  print "    Total amount of received echomail"
  printf "       %12d bytes\n", recv
  printf "       %12d messages\n", msgs
  print "    Total amount of forwarded echomail"
  printf "       %12d bytes\n", fwd
  print "    Average message size"
  printf "       plain message text : %5d bytes   (%.4f)\n", int(recv / div * 0.6), recv / div * 0.6
  printf "       complete ftsc size : %5d bytes   (%.4f)\n", int(recv / div), recv / div
  print "    Averages per day:"
  printf "       messages: %6d   (%.4f)\n", int(msgs / 365), msgs / 365
  printf "       kbytes  : %6d   (%.4f)\n", int(recv / 365000), recv / 365000
  print ""
  printf "ZRTERROR.LST with -E (%d runs of the mail processor, %d alerts on screen without -Q),\n", runs, alerts
  print "one line each, CR LF ends, the last line empty:"
  for (i = 1; i <= nList; i++) print "  |" list[i]
  print "  |"
}
