// GET of one key from a Redis server: enough of the protocol for reading a captcha's answer.
import net from 'node:net';

export function redisGet(addr, key) {
  const [host, port] = addr.split(':');
  return new Promise((resolve, reject) => {
    const socket = net.connect(Number(port), host);
    let buffer = Buffer.alloc(0);
    socket.setTimeout(5000, () => socket.destroy(new Error('Redis did not answer')));
    socket.on('error', reject);
    socket.on('data', (chunk) => {
      buffer = Buffer.concat([buffer, chunk]);
      const end = buffer.indexOf('\r\n');
      if (end < 0) return;
      const head = buffer.subarray(0, end).toString();
      if (head[0] === '-') return socket.destroy(new Error(head));
      if (head[0] !== '$') return socket.destroy(new Error('unexpected reply ' + head));
      const size = Number(head.slice(1));
      if (size < 0) {
        socket.end();
        return resolve(null);
      }
      if (buffer.length < end + 2 + size + 2) return;
      socket.end();
      resolve(buffer.subarray(end + 2, end + 2 + size).toString());
    });
    const word = (w) => `$${Buffer.byteLength(w)}\r\n${w}\r\n`;
    socket.write(`*2\r\n${word('GET')}${word(key)}`);
  });
}
