// Sample data the fake backend serves: departments, dictionaries, phone cards and received SMS.
// Generated from a fixed seed so every reset gives the same records; times hang off the start time.

// Small deterministic PRNG (mulberry32): the same sequence on every run.
function makeRandom(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return {
    next,
    int: (lo, hi) => lo + Math.floor(next() * (hi - lo + 1)),
    pick: (list) => list[Math.floor(next() * list.length)],
    digits: (n) => Array.from({ length: n }, () => Math.floor(next() * 10)).join(''),
  };
}

export const users = [
  { id: 1, username: 'admin', password: 'admin123', nickname: '管理员', deptId: 100 },
  { id: 2, username: 'operator', password: 'operator123', nickname: '运营员', deptId: 103 },
];

const departments = [
  { id: 100, name: '总部', parentId: 0 },
  { id: 101, name: '华南分部', parentId: 100 },
  { id: 102, name: '华东分部', parentId: 100 },
  { id: 103, name: '深圳运营组', parentId: 101 },
  { id: 104, name: '广州运营组', parentId: 101 },
  { id: 105, name: '上海运营组', parentId: 102 },
  { id: 106, name: '杭州运营组', parentId: 102 },
];
const cardOwners = [103, 104, 105, 106];

const dictData = [
  { dictType: 'sms_phone_status', value: '0', label: '正常', colorType: 'success', cssClass: '' },
  { dictType: 'sms_phone_status', value: '1', label: '停机', colorType: 'danger', cssClass: '' },
  { dictType: 'sms_phone_status', value: '2', label: '欠费', colorType: 'warning', cssClass: '' },
  { dictType: 'sms_phone_status', value: '3', label: '离线', colorType: 'info', cssClass: null },
  { dictType: 'sms_type', value: '1', label: '验证码', colorType: 'primary', cssClass: '' },
  { dictType: 'sms_type', value: '2', label: '通知', colorType: 'success', cssClass: '' },
  { dictType: 'sms_type', value: '3', label: '营销', colorType: 'warning', cssClass: '' },
  { dictType: 'common_status', value: '0', label: '开启', colorType: 'primary', cssClass: '' },
  { dictType: 'common_status', value: '1', label: '关闭', colorType: 'info', cssClass: '' },
  { dictType: 'system_user_sex', value: '1', label: '男', colorType: 'default', cssClass: 'male' },
  { dictType: 'system_user_sex', value: '2', label: '女', colorType: 'success', cssClass: 'female' },
];

const providers = ['中国移动', '中国联通', '中国电信'];
const places = ['深圳机房A', '深圳机房B', '广州机房', '上海机房', '杭州机房'];
const services = [
  { name: '星云支付', sender: '1069000011' },
  { name: '速达出行', sender: '1069000022' },
  { name: '青柠外卖', sender: '1069000033' },
  { name: '北辰银行', sender: '95566' },
  { name: '蓝鲸云', sender: '1069000055' },
  { name: '拾光社区', sender: '1069000066' },
  { name: '橙子商城', sender: '1069000077' },
  { name: '海豚邮箱', sender: '1069000088' },
];
const codeTexts = [
  (s, c) => `【${s}】您的验证码为：${c}，5分钟内有效，请勿泄露给他人。`,
  (s, c) => `【${s}】验证码 ${c}，用于登录，10分钟内有效。如非本人操作请忽略。`,
  (s, c) => `【${s}】您正在进行身份验证，验证码：${c}，切勿告知他人。`,
  (s, c) => `【${s}】${c}（动态验证码），您正在绑定手机号，有效期5分钟。`,
];
const noticeTexts = [
  (s, r) => `【${s}】您的订单已发货，取件码 ${r.int(1, 9)}-${r.int(1, 9)}-${r.digits(4)}，请及时领取。`,
  (s, r) => `【${s}】您尾号${r.digits(4)}的账户于今日完成一笔交易，金额${r.int(1, 999)}.${r.digits(2)}元。`,
  (s) => `【${s}】您的账号在新设备上登录，如非本人操作请及时修改密码。`,
];
const adTexts = [
  (s) => `【${s}】会员日全场五折起，限时三天，回T退订。`,
  (s) => `【${s}】新人专享红包已到账，点击领取，回T退订。`,
];

const MINUTE = 60 * 1000;
const DAY = 24 * 60 * MINUTE;

function makeCards(r, now) {
  const cards = [];
  for (let i = 0; i < 36; i++) {
    const status = i % 9 === 4 ? 1 : i % 11 === 7 ? 2 : i % 13 === 5 ? 3 : 0;
    cards.push({
      id: 1001 + i,
      tel: `1${r.pick(['38', '39', '58', '86', '33', '77'])}${r.digits(8)}`,
      iccid: `8986${r.digits(16)}`,
      deviceStatus: status === 3 ? 'offline' : 'online',
      provider: r.pick(providers),
      balance: Math.round(r.int(-500, 20000)) / 100,
      balanceTime: now - r.int(1, 20) * DAY,
      remark: `${r.pick(places)}-${String(r.int(1, 40)).padStart(2, '0')}`,
      status,
      ownerId: cardOwners[i % cardOwners.length],
      createTime: now - (120 - i) * DAY,
      // Not declared by the client's record: comes back through its catch-all map.
      slot: i % 16,
    });
  }
  return cards;
}

function makeSms(r, now, cards) {
  const sms = [];
  const total = 320;
  for (let i = 0; i < total; i++) {
    const card = cards[r.int(0, cards.length - 1)];
    const service = r.pick(services);
    const roll = r.next();
    let type;
    let content;
    if (roll < 0.75) {
      type = '1';
      content = r.pick(codeTexts)(service.name, r.digits(r.next() < 0.8 ? 6 : 4));
    } else if (roll < 0.92) {
      type = '2';
      content = r.pick(noticeTexts)(service.name, r);
    } else {
      type = '3';
      content = r.pick(adTexts)(service.name, r);
    }
    sms.push({
      id: 50001 + i,
      tel: card.tel,
      sendTel: service.sender,
      type,
      content,
      createTime: now - (total - i) * 7 * MINUTE,
      // A few messages reach numbers not assigned to any department.
      ownerId: i % 23 === 11 ? null : card.ownerId,
    });
  }
  return sms;
}

// A fresh, independent copy of all sample data.
export function makeSampleData(now) {
  const r = makeRandom(20240601);
  const cards = makeCards(r, now);
  const sms = makeSms(r, now, cards);
  return {
    departments: departments.map((d) => ({ ...d })),
    dictData: dictData.map((d) => ({ ...d })),
    cards,
    sms,
    nextCardId: 1001 + cards.length,
    nextSmsId: 50001 + sms.length,
    unreadCount: 3,
  };
}
