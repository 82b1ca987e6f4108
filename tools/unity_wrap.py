#!/usr/bin/env python3
"""Prepares test sources for unity batches (CMake RADIO_UNITY_TESTS): wraps
each source's code after its leading includes in a namespace named after the
file, so that sources batched into one translation unit keep their helpers
apart, and undefines at its end every macro it defines.  Sources already
wrapped are left alone, so it can run over the whole tree after new tests
land:

    python3 tools/unity_wrap.py tests
"""
import os, re, sys
root = sys.argv[1] if len(sys.argv) > 1 else 'tests'
changed = 0
for dp, dn, fn in os.walk(root):
    for f in fn:
        if not f.endswith('.cpp') or f.endswith('_start.cpp'):
            continue
        p = os.path.join(dp, f)
        ns = re.sub(r'\W', '_', f[:-4])
        src = open(p).read()
        if re.search(r'^namespace %s \{' % ns, src, re.M):
            continue
        lines = src.split('\n')
        # the wrapper opens before the first line of code after the leading
        # comments and preprocessor lines
        first = None; in_block = False; depth = 0
        for i, l in enumerate(lines):
            t = l.strip()
            if in_block:
                if '*/' in t: in_block = False
                continue
            if t.startswith('/*'):
                in_block = '*/' not in t
                continue
            if t == '' or t.startswith('//') or t.startswith('#'):
                continue
            first = i; break
        if first is None:
            print('no code:', p); continue
        if any(l.strip().startswith('#include') for l in lines[first:]):
            print('include after code:', p)
        last = first - 1
        while last >= 0 and lines[last].strip() == '':
            last -= 1
        body = lines[last+1:]
        while body and body[0] == '':
            body.pop(0)
        while body and body[-1] == '':
            body.pop()
        out = lines[:last+1] + ['', 'namespace %s {' % ns, ''] + body + ['', '}  // namespace %s' % ns, '']
        open(p, 'w').write('\n'.join(out))
        changed += 1
print('wrapped', changed)

# Macros a test source defines end with it: the next source of a unity batch
# may define its own under the same name.
undone = 0
for dp, dn, fn in os.walk(root):
    for f in fn:
        if not f.endswith('.cpp') or f.endswith('_start.cpp'):
            continue
        p = os.path.join(dp, f)
        src = open(p).read()
        names = []
        for m in re.finditer(r'^\s*#\s*define\s+(\w+)', src, re.M):
            if m.group(1) not in names:
                names.append(m.group(1))
        missing = [n for n in names if not re.search(r'^#undef %s\b' % n, src, re.M)]
        if not missing:
            continue
        src = src.rstrip('\n') + '\n\n' + ''.join('#undef %s\n' % n for n in missing)
        open(p, 'w').write(src)
        undone += 1
print('undef added in', undone)
